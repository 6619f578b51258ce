import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Accounts

// The Everscale/Venom account: the address, the blockchain domains, then
// the information box with the coins page and the NFT page.
Item {
    id: root
    objectName: "walletEverBody"
    // A WalletEverAccountModel.
    property QtObject model: null
    property bool hidden: false
    // function(message, text)
    property var copyAction: null

    implicitHeight: column.implicitHeight

    function openTokenList() {
        const rows = root.model ? root.model.makeTokenList() : null
        if (!rows)
            return null
        return Popups.pushPopup(root, tokenListPage, { properties: { rows: rows } })
    }

    Component {
        id: tokenListPage
        WalletAccountAddAsset { }
    }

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
        Repeater {
            objectName: "walletEverDomains"
            model: root.model ? root.model.domains : []
            WalletAccountProperty {
                objectName: "walletEverDomain_" + modelData
                width: column.width
                label: modelData.endsWith(".ever") ? Texts.room_user_domain_title : Texts.room_user_unstoppable_domain_title
                value: modelData
                onCopyTapped: {
                    if (root.copyAction)
                        root.copyAction(Texts.room_user_domain_copied, modelData)
                }
            }
        }
        WalletAccountInfoBox {
            id: info
            objectName: "walletEverInfo"
            width: parent.width
            tabs: [{ tab: "coins", count: root.model ? root.model.coinsCount : 1 },
                   { tab: "nft", count: root.model ? root.model.nftCount : 0 }]
            WalletAccountCoins {
                width: parent.width
                visible: info.selectedTab === "coins"
                coins: root.model ? root.model.coins : null
                hidden: root.hidden
                onTokenListRequested: root.openTokenList()
            }
            WalletAccountNft {
                width: parent.width
                visible: info.selectedTab === "nft"
                nfts: root.model ? root.model.nfts : null
            }
        }
    }
}
