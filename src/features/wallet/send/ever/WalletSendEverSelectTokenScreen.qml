import QtQuick
import Quelt.Texts
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// "Select a token": the native coin, then the account's tokens. Back keeps
// the coin chosen before.
WalletPopup {
    id: root
    objectName: "walletSendEverSelectTokenScreen"

    property var model: null

    title: Texts.wallet_send_choose_coin
    onBack: () => { if (root.model) root.model.back() }

    ListView {
        id: list
        objectName: "walletSendTokenList"
        width: parent.width
        height: Math.min(contentHeight, 56 * 8)
        implicitHeight: height
        interactive: contentHeight > height
        clip: true
        model: root.model ? root.model.tokenRows : []
        delegate: WalletSendSelectTokenItem {
            objectName: "tokenRow_" + modelData.key
            width: list.width
            symbol: modelData.symbol
            balanceText: modelData.balanceText
            selected: modelData.selected
            iconUrl: modelData.iconUrl
            onTapped: root.model.chooseToken(index - 1)
        }
    }
}
