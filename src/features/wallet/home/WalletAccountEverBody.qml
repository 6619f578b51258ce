import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Accounts

// The Everscale/Venom account: the address, the blockchain domains, then
// the information box with the coins and the NFT collections.
Item {
    id: root
    objectName: "walletEverBody"
    // A WalletEverAccountModel.
    property QtObject model: null
    property bool hidden: false
    // function(message, text)
    property var copyAction: null

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8

        WalletAccountProperty {
            objectName: "walletEverAddress"
            width: parent.width
            label: Texts.wallet_menu_address
            value: root.model ? root.model.shortAddress : ""
            onCopyTapped: {
                if (root.copyAction && root.model)
                    root.copyAction(Texts.wallet_address_copied, root.model.address)
            }
        }
    }
}
