import QtQuick
import Quelt.Core.Theme

// One button of the editor's action bar: a text in the large body style or
// a glyph, coloured by its style ("normal", "accent" or "attention").
Item {
    id: root

    property string text: ""
    // {family, codePoint} or null.
    property var icon: null
    property string style: "normal"
    signal clicked()

    implicitWidth: label.visible ? label.implicitWidth + 40 : glyph.visible ? 48 : 0
    implicitHeight: 48
    // Disabled: dimmed, and the pointer gets no answer.
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.onPressAction: root.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        visible: root.text.length > 0
        text: root.text
        font: Theme.texts.bodyLarge.font
        color: root.style === "accent" ? Theme.colors.slot126
             : root.style === "attention" ? Theme.colors.slot139 : Theme.colors.slot129
    }
    QueltIcon {
        id: glyph
        anchors.centerIn: parent
        visible: !label.visible && root.icon !== null
        family: root.icon ? root.icon.family : "AppIcons24"
        codePoint: root.icon ? root.icon.codePoint : 0
        color: root.style === "accent" ? Theme.colors.slot119 : Theme.colors.slot129
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
