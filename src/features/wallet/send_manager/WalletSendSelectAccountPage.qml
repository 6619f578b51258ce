import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Entry as Entry

// "Select a network": one row per kind both people hold, the first one
// marked; "Continue" closes the popup with the marked kind, and the send
// opens that kind's page.
Entry.WalletPopup {
    id: root
    objectName: "walletSendSelectAccountPage"

    required property QtObject model

    title: Texts.wallet_send_choose_account_title

    Connections {
        target: root.model
        function onSubmitted(kind) {
            const route = Nav.Navigation.routeOf(root)
            if (route)
                route.close(kind)
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 0

        Text {
            objectName: "walletSendSelectAccountDescription"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Texts.wallet_send_choose_account_description
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
        Item { width: 1; height: 24 }
        Repeater {
            model: root.model.offered
            delegate: Column {
                required property string modelData
                required property int index
                width: parent.width
                Item { width: 1; height: index > 0 ? 8 : 0 }
                Entry.WalletSelectAccountItem {
                    objectName: "walletSendSelectAccount_" + modelData
                    width: parent.width
                    title: modelData === "ethereum" ? "Ethereum"
                         : modelData === "tron" ? "Tron"
                         : root.model.networkType === "venom" ? "Venom" : "Everscale"
                    image: Qt.resolvedUrl("assets/mini_wallet_" + modelData + ".svg")
                    selected: root.model.marked === modelData
                    onTapped: root.model.select(modelData)
                }
            }
        }
        Item { width: 1; height: 16 }
        Kit.ButtonPrimary {
            objectName: "walletSendSelectAccountContinue"
            width: parent.width
            title: Texts.continue_word
            onPressed: root.model.submit()
        }
    }
}
