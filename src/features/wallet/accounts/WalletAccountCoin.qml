import QtQuick
import Quelt.Core.Theme

// The native coin's row: icon, name over symbol, amount over fiat amount.
Item {
    id: root
    property string iconUri
    property string symbol
    property string name
    // Texts of the amounts; undefined when absent.
    property var tokenAmount: undefined
    property var fiatAmount: undefined
    property bool hidden: false

    readonly property string tokenText: hidden ? "*****" : (tokenAmount === undefined || tokenAmount === null ? "0" : String(tokenAmount))
    readonly property string fiatText: hidden ? "*****" : (fiatAmount === undefined || fiatAmount === null ? "$0" : "$" + fiatAmount)

    implicitHeight: 40
    WalletCoinIcon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        url: root.iconUri
        symbol: root.symbol
        size: 36
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: amounts.left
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
    Column {
        id: amounts
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "walletCoinAmount"
            anchors.right: parent.right
            text: root.tokenText; textFormat: Text.PlainText
            font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
        }
        Text {
            objectName: "walletCoinFiat"
            anchors.right: parent.right
            text: root.fiatText; textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font; color: Theme.colors.slot131
        }
    }
}
