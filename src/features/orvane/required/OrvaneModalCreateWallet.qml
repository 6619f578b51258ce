import QtQuick
import Quelt.Texts

// The wallet step's sheet: "Get Started" closes it with true, and the page
// goes on to the wallet.
OrvaneModal {
    id: sheet
    objectName: "orvaneModalCreateWallet"
    title: Texts.orvane_required_task_wallet_title
    description: Texts.orvane_required_task_wallet_description
    image: "assets/images/orvane/task_create_wallet_dark.png"

    OrvaneModalButton {
        objectName: "orvaneModalAction"
        width: parent.width
        label: Texts.orvane_required_task_wallet_action
        onTapped: sheet.finish(true)
    }
}
