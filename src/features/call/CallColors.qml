pragma Singleton
import QtQuick

// The call screens' own palette: they are dark in both themes, so their
// colours are these and not the theme's.
QtObject {
    readonly property color text: "#FFFFFFFF"
    readonly property color textHalf: "#80FFFFFF"
    readonly property color switchedOnButton: Qt.rgba(1, 1, 1, 0.3)
    readonly property color hover: Qt.rgba(1, 1, 1, 0.12)
    readonly property color switchedOffIcon: "#FF0D0D0D"
    readonly property color accept: "#FF15B138"
    readonly property color decline: "#FFD92121"
    readonly property color background: "#FF060606"
    readonly property color badge: "#FF4B4B4B"
    readonly property color tile: "#FF222222"
    readonly property color backdropTint: "#CC0D0D0D"
    readonly property color bandTint: "#CC000000"
    readonly property color shade: "#B3000000"
    readonly property color clear: "#00000000"
    readonly property color chip: "#192E2E2E"
    readonly property color pill: "#FFFFFFFF"
    readonly property color pillDimmed: "#66FFFFFF"
    readonly property color page: "#FF000000"
}
