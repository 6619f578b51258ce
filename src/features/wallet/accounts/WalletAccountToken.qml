import QtQuick
import Quelt.Core.Theme

// A followed token's row on the Ethereum and Tron bodies.
Item {
    id: root
    property string name
    property string amount
    property string symbol
    property string iconUrl
    property bool hidden: false

    implicitHeight: 40
    WalletCoinIcon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        url: root.iconUrl
        symbol: root.symbol
        size: 36
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: amountText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width; text: root.name; textFormat: Text.PlainText; maximumLineCount: 1; elide: Text.ElideRight
            font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
        }
        Text {
            width: parent.width; text: root.symbol; textFormat: Text.PlainText; maximumLineCount: 1; elide: Text.ElideRight
            font: Theme.texts.bodySmall.font; color: Theme.colors.slot131
        }
    }
    Text {
        id: amountText
        objectName: "walletTokenAmount"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.hidden ? "*****" : root.amount
        textFormat: Text.PlainText
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot129
    }
}
