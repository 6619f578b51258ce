import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// The assistants' list bar: back on the left, the title centred; a border
// once the list scrolls under it.
Item {
    id: root

    property string title
    property bool scrolledUnder: false

    signal backPressed()

    implicitHeight: 56

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgPage
    }
    AppBarBackButton {
        objectName: "digitalPersonsBack"
        anchors.verticalCenter: parent.verticalCenter
        onPressed: root.backPressed()
    }
    Text {
        objectName: "digitalPersonsTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 2 * 64)
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot129
    }
    Rectangle {
        visible: root.scrolledUnder
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.slot168
    }
}
