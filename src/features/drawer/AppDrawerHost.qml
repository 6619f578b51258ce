import QtQuick
import Quelt.Core.Theme
import Quelt.Ui.Popups

// The drawer's frame over the chats column: a dimming barrier and the panel
// sliding in from the left. Each opening builds the drawer afresh (its
// profile and accounts load again); closing drops it. A back action while it
// is open closes it and goes no further.
FocusScope {
    id: host

    property real panelWidth: 304
    // How far right of the frame the dimming reaches: the screen that lays
    // out the frame widens it to cover what is beside the column.
    property real coverWidth: width
    readonly property bool opened: panel.active && !closing
    // Closed but still built: a drawer entry that closes it is still
    // running its handler, so the drawer goes on the next turn.
    property bool closing: false
    // Screens that hold the frame close the drawer through it.
    readonly property bool isMounted: true

    objectName: "appDrawerHost"
    visible: opened
    z: 100

    // What had the keyboard focus before the drawer opened gets it back
    // when the drawer closes.
    property Item focusBeforeOpening: null

    function open() {
        host.focusBeforeOpening = host.Window.window ? host.Window.window.activeFocusItem : null
        host.closing = false
        panel.active = true
        host.forceActiveFocus()
    }
    function close() {
        if (!panel.active)
            return
        host.closing = true
        Qt.callLater(host.dropPanel)
        const before = host.focusBeforeOpening
        host.focusBeforeOpening = null
        if (before && before.visible)
            before.forceActiveFocus()
    }

    // While open, Tab and Shift+Tab go round the drawer's own controls (the
    // kit's controls keep inside a fence) and never reach what the barrier
    // covers; from the frame itself, just opened, Tab goes to the first.
    readonly property bool tabFence: opened
    Keys.onTabPressed: event => event.accepted = host.enterFence(true)
    Keys.onBacktabPressed: event => event.accepted = host.enterFence(false)
    function enterFence(forward) {
        if (!host.opened || !panel.item)
            return false
        let next = host
        for (let step = 0; step < 2000; ++step) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === host)
                return false
            if (host.inPanel(next)) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return true
            }
        }
        return false
    }
    // A drawer entry's screen opens once the drawer is closed and its
    // handler has returned: building a screen may run the event loop (the
    // web engine's start does), and the drawer must not go inside it.
    property var pendingNavigator: null
    property string pendingRoute: ""
    function closeThenOpen(navigator, name) {
        host.pendingNavigator = navigator
        host.pendingRoute = name
        host.close()
        Qt.callLater(host.openPending)
    }
    function openPending() {
        const navigator = host.pendingNavigator
        const name = host.pendingRoute
        host.pendingNavigator = null
        host.pendingRoute = ""
        if (navigator && name.length > 0)
            navigator.pushNamed(name)
    }
    function dropPanel() {
        if (host.closing) {
            host.closing = false
            panel.active = false
        }
    }
    function inPanel(item) {
        for (let up = item; up; up = up.parent)
            if (up === panel.item)
                return true
        return false
    }

    Rectangle {
        objectName: "appDrawerBarrier"
        width: Math.max(host.width, host.coverWidth)
        height: host.height
        color: Qt.rgba(0, 0, 0, 0.32)
        MouseArea {
            anchors.fill: parent
            onClicked: host.close()
        }
    }

    Loader {
        id: panel
        objectName: "appDrawerPanel"
        active: false
        width: Math.min(host.panelWidth, host.width)
        height: host.height
        // By its file's address: the drawer and what it names are compiled
        // when it first opens, not with the chats column at every start.
        source: "qrc:/qt/qml/Quelt/Features/Drawer/AppDrawer.qml"
        onLoaded: item.scaffold = host
    }

    // Escape closes the drawer wherever the focus is, unless a popup is open
    // over the window.
    EscapeShortcut {
        owner: host
        active: host.opened
        onActivated: host.close()
    }

    Keys.onShortcutOverride: event => {
        if (host.opened && host.isBackKey(event))
            event.accepted = true
    }
    Keys.onPressed: event => {
        if (host.opened && host.isBackKey(event)) {
            host.close()
            event.accepted = true
        }
    }
    function isBackKey(event) {
        // Escape goes through the shortcut above, which yields to a popup
        // or sheet opened over the drawer.
        return event.key === Qt.Key_Back
               || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))
    }
}
