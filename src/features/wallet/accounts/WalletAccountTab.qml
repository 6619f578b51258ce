import QtQuick
import Quelt.Core.Theme

// One account tab of the wallet home: a pill with the chain's title.
Item {
    id: root
    property string title
    property bool selected: false
    signal tapped()

    implicitWidth: pill.width + 4
    implicitHeight: 32

    Rectangle {
        id: pill
        objectName: "walletAccountTabPill"
        height: parent.height
        width: label.implicitWidth + 24
        radius: 32
        color: root.selected ? Theme.colors.slot61 : Theme.colors.bgPageAccentGrey
        Text {
            id: label
            anchors.centerIn: parent
            text: root.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            font: Theme.texts.bodySmall.font
            color: root.selected ? Theme.colors.slot130 : Theme.colors.slot129
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.tapped()
        }
    }
}
