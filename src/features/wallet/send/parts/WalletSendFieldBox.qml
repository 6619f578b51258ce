import QtQuick
import Quelt.Core.Theme

// The labelled 56-pixel box the send selector fields share; the content
// goes inside the box, and a tap on the box runs `tapped` when tappable.
Item {
    id: root

    property string label
    property bool tappable: false
    property bool isDisabled: false
    default property alias content: inner.data

    signal tapped()

    implicitWidth: 320
    implicitHeight: labelText.height + box.height

    Text {
        id: labelText
        objectName: "sendFieldLabel"
        width: root.width
        text: root.label
        textFormat: Text.PlainText
        bottomPadding: 4
        font: Theme.texts.labelMedium.font
        color: root.isDisabled ? Theme.colors.slot133 : Theme.texts.labelMedium.color
    }
    Rectangle {
        id: box
        objectName: "sendFieldBox"
        anchors.top: labelText.bottom
        width: root.width
        height: 56
        radius: 16
        color: Theme.colors.bgInputFilled

        Item {
            id: inner
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 16
        }
        MouseArea {
            objectName: "sendFieldTap"
            anchors.fill: parent
            enabled: root.tappable
            cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.tapped()
        }
    }
}
