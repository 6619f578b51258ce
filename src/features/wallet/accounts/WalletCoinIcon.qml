import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// A coin's round icon from its URL; the symbol on a plain circle while
// there is none or it cannot be loaded.
Item {
    id: root
    property string url
    property string symbol
    property real size: 36

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    CircleImage {
        id: picture
        objectName: "walletCoinIconImage"
        anchors.fill: parent
        size: root.size
        source: root.url
        visible: root.url.length > 0 && status === Image.Ready
    }
    Rectangle {
        objectName: "walletCoinIconSymbol"
        anchors.fill: parent
        radius: width / 2
        visible: !picture.visible
        color: Theme.colors.bgPageAccentGrey
        Text {
            anchors.centerIn: parent
            width: parent.width - 4
            horizontalAlignment: Text.AlignHCenter
            text: root.symbol
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Math.max(8, root.size / 4)
            font.bold: true
            color: Theme.colors.slot129
        }
    }
}
