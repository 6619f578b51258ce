pragma Singleton
import QtQuick

// The quest pages are dark whatever the theme: a near-black page, white
// texts, translucent white panels, green for what is done.
QtObject {
    readonly property color page: "#111214"
    readonly property color text: "#FFFFFF"
    readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.5)
    readonly property color textDisabled: Qt.rgba(1, 1, 1, 0.2)
    readonly property color panel: Qt.rgba(1, 1, 1, 0.08)
    readonly property color panelPressed: Qt.rgba(1, 1, 1, 0.16)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.1)
    readonly property color card: "#1A1B1E"
    readonly property color field: "#232428"
    readonly property color completed: "#10A97D"
    readonly property color notCompleted: "#1E1E1E"
    readonly property color error: "#FF6B6B"
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.6)
    readonly property color chipOutline: Qt.rgba(1, 1, 1, 0.35)
    readonly property color textDimmed: Qt.rgba(1, 1, 1, 0.6)
    readonly property color linkPill: Qt.rgba(0.063, 0.663, 0.49, 0.16)
    readonly property color placeholder: Qt.rgba(1, 1, 1, 0.12)
}
