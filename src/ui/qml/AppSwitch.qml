import QtQuick
import Quelt.Core.Theme
import "TabFence.js" as TabFence

// An on/off switch with a white thumb. Without a handler for `changed`
// (interactive false) it is shown inactive.
Item {
    id: root

    property bool value: false
    property bool interactive: true
    property string accessibleName

    // The new value the user asked for; the caller sets `value`.
    signal changed(bool value)

    implicitWidth: 52
    implicitHeight: 32
    activeFocusOnTab: interactive
    opacity: interactive ? 1.0 : 0.5

    // Inside an open popup, sheet or drawer Tab goes round its controls.
    Keys.onTabPressed: event => event.accepted = TabFence.move(root, true)
    Keys.onBacktabPressed: event => event.accepted = TabFence.move(root, false)

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.onToggleAction: toggle()
    Accessible.onPressAction: toggle()

    function toggle() {
        if (interactive)
            changed(!value)
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.toggle()
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: root.value ? Theme.colors.slot61 : Theme.colors.slot60
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.colors.strokeInputPressed

        Rectangle {
            objectName: "switchThumb"
            width: root.value ? 24 : 16
            height: width
            radius: width / 2
            color: Theme.colors.slot130
            anchors.verticalCenter: parent.verticalCenter
            x: root.value ? parent.width - width - 4 : 8
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.toggle()
    }
}
