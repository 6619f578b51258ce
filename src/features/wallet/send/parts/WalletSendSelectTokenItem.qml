import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Features.Wallet.Accounts

// One coin of a token list: icon, balance and symbol, and a mark when it
// is the chosen one.
Item {
    id: root

    property string symbol
    property string balanceText
    property bool selected: false
    property string iconUrl

    signal tapped()

    implicitWidth: 320
    implicitHeight: 56

    WalletCoinIcon {
        id: icon
        objectName: "tokenIcon"
        anchors.verticalCenter: parent.verticalCenter
        size: 32
        url: root.iconUrl
        symbol: root.symbol
    }
    Text {
        objectName: "tokenBalance"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: mark.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.balanceText + " " + root.symbol
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    AppCheckbox {
        id: mark
        objectName: "tokenSelected"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        value: root.selected
        isHiddenUnchecked: false
    }
    Rectangle {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colors.slot145
    }
    MouseArea {
        objectName: "tokenTap"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
