import QtQuick
import Quelt.Core.Theme

// A day of the history: its date in the language's long form.
Rectangle {
    id: root
    objectName: "browserHistoryDate"

    property string text

    implicitHeight: 32
    color: Theme.colors.slot14
    Text {
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodySmall.font
        color: Theme.texts.bodySmall.color
    }
}
