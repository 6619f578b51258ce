import QtQuick
import Quelt.Core.Theme

// A 48 px tap target with a 24 px icon (or a glyph of text), drawn in the
// accent colour while hovered or active.
Item {
    id: button

    property string family: "AppIcons24"
    property int codePoint: 0
    property string glyph
    property bool active: false
    property bool enabledAction: true
    readonly property bool hovered: hover.hovered
    // What a screen reader says; its press action taps the button.
    property string label
    signal tapped()

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabledAction) tapped()

    width: 48
    height: 48
    opacity: enabledAction ? 1 : 0.4
    readonly property color tint: hovered || active ? Theme.colors.slot2 : "#FFFFFF"

    QueltIcon {
        anchors.centerIn: parent
        visible: button.glyph.length === 0
        family: button.family
        codePoint: button.codePoint
        size: 24
        color: button.tint
    }
    Text {
        anchors.centerIn: parent
        visible: button.glyph.length > 0
        text: button.glyph
        font.pixelSize: 28
        color: button.tint
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: if (button.enabledAction) button.tapped() }
}
