import QtQuick
import Quelt.Core.Theme
import "TabFence.js" as TabFence

// The renderer of every wide button: 48 pixels high, rounded by 16, with
// colours by state (disabled before pressed before normal). Operable with
// the mouse and, once focused with Tab, with Space or Enter.
Item {
    id: root

    property string title
    // An icon glyph {family, codePoint} drawn before the title, or null.
    property var icon: null
    property bool isDisabled: false

    property color color
    property color pressedColor
    property color textColor
    property color pressedTextColor
    property color disabledTextColor: "transparent"
    property bool hasDisabledTextColor: false
    property color disabledColor: "transparent"
    property bool hasDisabledColor: false
    property color borderColor: "transparent"
    property bool hasBorderColor: false
    property color pressedBorderColor: "transparent"
    property bool hasPressedBorderColor: false
    property color disabledBorderColor: "transparent"
    property bool hasDisabledBorderColor: false

    // The pressed flag: set by a press on the button, cleared by the release
    // or a cancelled press, wherever the pointer is then.
    readonly property bool down: !isDisabled && (mouse.pressed || keyDown)

    readonly property color currentFill: isDisabled ? (hasDisabledColor ? disabledColor : Theme.colors.slot37)
                                                    : down ? pressedColor : color
    readonly property color currentTextColor: isDisabled ? (hasDisabledTextColor ? disabledTextColor : Theme.colors.slot131)
                                                         : down ? pressedTextColor : textColor
    readonly property color currentIconColor: isDisabled ? (hasDisabledTextColor ? disabledTextColor : Theme.colors.slot108)
                                                         : down ? pressedTextColor : textColor
    readonly property bool hasCurrentBorder: isDisabled ? hasDisabledBorderColor
                                                        : down ? hasPressedBorderColor : hasBorderColor
    readonly property color currentBorderColor: isDisabled ? disabledBorderColor
                                                           : down ? pressedBorderColor : borderColor
    readonly property int cursorShape: isDisabled ? Qt.ArrowCursor : Qt.PointingHandCursor

    property bool keyDown: false

    // A completed tap (or Space/Enter) on an enabled button.
    signal pressed()

    implicitWidth: Math.max(120, row.implicitWidth + 32)
    implicitHeight: 48
    height: 48
    activeFocusOnTab: !isDisabled

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.focusable: !isDisabled
    Accessible.onPressAction: if (!root.isDisabled) root.pressed()

    // Inside an open popup, sheet or drawer Tab goes round its controls.
    Keys.onTabPressed: event => event.accepted = TabFence.move(root, true)
    Keys.onBacktabPressed: event => event.accepted = TabFence.move(root, false)
    Keys.onPressed: event => {
        if (root.isDisabled || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.isAutoRepeat)
            return
        if (root.keyDown && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.keyDown = false
            event.accepted = true
            if (!root.isDisabled)
                root.pressed()
        }
    }
    onActiveFocusChanged: if (!activeFocus) keyDown = false
    onIsDisabledChanged: if (isDisabled) keyDown = false

    // The keyboard focus ring, outside the button so it never hides the fill.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 19
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.strokeInputPressed
        visible: root.activeFocus
    }

    Rectangle {
        id: body
        objectName: "buttonBody"
        anchors.fill: parent
        radius: 16
        color: root.currentFill
        border.width: root.hasCurrentBorder ? 1 : 0
        border.color: root.currentBorderColor

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            QueltIcon {
                objectName: "buttonIcon"
                visible: root.icon !== null && root.icon !== undefined
                family: root.icon ? root.icon.family : "AppIcons24"
                codePoint: root.icon ? root.icon.codePoint : 0
                size: 24
                width: 24
                height: 24
                color: root.currentIconColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "buttonTitle"
                text: root.title
                font: Theme.texts.headlineSmall.font
                color: root.currentTextColor
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                width: Math.min(implicitWidth, root.width - 32 - (root.icon ? 32 : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.cursorShape
        // A disabled button still takes the pointer, so that nothing under
        // it reacts, but it shows no pressed look and calls nothing.
        onClicked: if (!root.isDisabled) root.pressed()
    }
}
