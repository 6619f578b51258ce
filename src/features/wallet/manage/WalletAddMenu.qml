import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Wallet.Entry
import Quelt.Texts
import Quelt.Ui as Ui

// Which chain to link: with one chain offered, its heading and Connect; with
// two, a row per chain to pick from. `chosen` carries "ethereum", "tron" or
// "" when Connect was pressed with nothing picked.
Column {
    id: root
    objectName: "walletAddMenu"

    property var offered: []
    property string picked: ""
    readonly property bool single: offered.length === 1

    signal chosen(string chain)

    spacing: 0

    Column {
        width: root.width
        visible: root.single
        spacing: 8
        Text {
            objectName: "walletAddHeading"
            width: parent.width
            text: root.offered[0] === "tron" ? Texts.wallet_connect_tron : Texts.wallet_connect_ethereum
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Theme.texts.headlineMedium.font
            color: Theme.texts.headlineMedium.color
        }
        Text {
            objectName: "walletAddCaption"
            width: parent.width
            text: root.offered[0] === "tron" ? "Tron" : "Ethereum"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
    }
    Column {
        width: root.width
        visible: !root.single
        spacing: 8
        WalletSelectAccountItem {
            objectName: "walletAddEthereum"
            width: parent.width
            title: "Ethereum"
            image: "qrc:/qt/qml/Quelt/Features/Wallet/Manage/assets/mini_wallet_ethereum.svg"
            selected: root.picked === "ethereum"
            onTapped: root.picked = "ethereum"
        }
        WalletSelectAccountItem {
            objectName: "walletAddTron"
            width: parent.width
            title: "Tron"
            image: "qrc:/qt/qml/Quelt/Features/Wallet/Manage/assets/mini_wallet_tron.svg"
            selected: root.picked === "tron"
            onTapped: root.picked = "tron"
        }
    }
    Item { width: 1; height: 24 }
    Ui.ButtonPrimary {
        objectName: "walletAddConnect"
        width: root.width
        title: Texts.connect
        onPressed: root.chosen(root.single ? root.offered[0] : root.picked)
    }
}
