import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// A row of an add-token page: icon, symbol over name, and a switch that
// reports the value the user asked for.
Item {
    id: root
    property string iconUrl
    property string symbol
    property string name
    property bool selected: false
    property real iconSize: 40
    signal switched(bool value)

    implicitHeight: Math.max(56, iconSize + 16)

    WalletCoinIcon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        url: root.iconUrl
        symbol: root.symbol
        size: root.iconSize
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "addAssetSymbol"
            width: parent.width; text: root.symbol; textFormat: Text.PlainText; maximumLineCount: 1; elide: Text.ElideRight
            font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
        }
        Text {
            objectName: "addAssetName"
            width: parent.width; text: root.name; textFormat: Text.PlainText; maximumLineCount: 1; elide: Text.ElideRight
            font: Theme.texts.bodySmall.font; color: Theme.colors.slot131
        }
    }
    AppSwitch {
        id: toggle
        objectName: "addAssetSwitch"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        value: root.selected
        accessibleName: root.symbol
        onChanged: value => root.switched(value)
    }
}
