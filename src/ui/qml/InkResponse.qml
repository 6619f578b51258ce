import QtQuick
import Quelt.Core.Theme
import "TabFence.js" as TabFence

// A tap target with the kit's hover and press highlights, operable with the
// mouse and, once focused with Tab, with Space or Enter.
Item {
    id: root

    property real radius: 0
    property bool circular: false
    property color hoverColor: Theme.isDark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.04)
    property color splashColor: Theme.isDark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.10)
    property bool isDisabled: false
    property string accessibleName
    readonly property bool hovered: mouse.containsMouse
    readonly property bool down: !isDisabled && (mouse.pressed || keyDown)
    property bool keyDown: false

    signal tapped()

    activeFocusOnTab: !isDisabled
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (!root.isDisabled) root.tapped()

    // Inside an open popup, sheet or drawer Tab goes round its controls.
    Keys.onTabPressed: event => event.accepted = TabFence.move(root, true)
    Keys.onBacktabPressed: event => event.accepted = TabFence.move(root, false)
    Keys.onPressed: event => {
        if (!root.isDisabled && !event.isAutoRepeat
                && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (root.keyDown && !event.isAutoRepeat
                && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.keyDown = false
            event.accepted = true
            root.tapped()
        }
    }
    onActiveFocusChanged: if (!activeFocus) keyDown = false

    Rectangle {
        objectName: "inkHighlight"
        anchors.fill: parent
        radius: root.circular ? Math.min(width, height) / 2 : root.radius
        color: root.down ? root.splashColor : (root.hovered && !root.isDisabled ? root.hoverColor : "transparent")
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.colors.strokeInputPressed
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.isDisabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: if (!root.isDisabled) root.tapped()
    }
}
