import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The "New" pill of a recommendation.
Rectangle {
    objectName: "recommendationNew"
    implicitWidth: label.implicitWidth + 16
    implicitHeight: 22
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.colors.slot83

    Text {
        id: label
        anchors.centerIn: parent
        text: Texts.new_word
        textFormat: Text.PlainText
        font: Theme.texts.bodySmall.font
        color: Theme.colors.slot130
    }
}
