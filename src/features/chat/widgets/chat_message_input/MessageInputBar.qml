import QtQuick
import Quelt.Core.Theme

// One bar above the text field (reply, edit, forward): an icon, a title
// line and one line of the message, and a close button when closable.
Item {
    id: bar

    property string iconText
    property string title
    property string body
    property bool closable: true
    signal closeClicked()

    implicitHeight: visible ? 52 : 0
    height: implicitHeight

    Text {
        id: icon
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        text: bar.iconText
        font.pixelSize: 20
        color: Theme.colors.slot119
    }
    Column {
        anchors { left: icon.right; leftMargin: 12; right: close.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        Text {
            objectName: "barTitle"
            width: parent.width
            text: bar.title
            elide: Text.ElideRight
            font.bold: true
            color: Theme.texts.bodyLarge.color
        }
        Text {
            objectName: "barBody"
            width: parent.width
            text: bar.body
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.texts.bodyLarge.color
        }
    }
    Text {
        id: close
        objectName: "barClose"
        visible: bar.closable
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        text: "\u2715"
        color: Theme.texts.bodyLarge.color
        TapHandler { onTapped: bar.closeClicked() }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.colors.slot5
    }
}
