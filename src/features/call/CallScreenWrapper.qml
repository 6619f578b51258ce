import QtQuick
import Quelt.Features.Call
import Quelt.Navigation as Nav

// The frame of every call screen: the body fills the window, also behind the
// transparent app bar and the bottom bar of round buttons. A tap anywhere on
// the body slides both bars out, the next one brings them back; a tap while
// they move is ignored. The window system has no status bar or orientation
// to ask for on the desktop, so the frame asks for none.
Item {
    id: root
    objectName: "callScreenWrapper"

    property string title
    property bool encrypted: false
    property bool blurredBottomBar: false
    property color backgroundColor: CallColors.background
    property list<Item> buttons
    property list<Item> actions
    default property alias body: bodyHolder.data

    // 0: bars shown, 1: bars hidden; the screens slide their own titles with it.
    property real hidden: 0
    property bool barsHidden: false
    property bool switching: false
    readonly property alias appBar: bar
    // How far the bottom bar reaches up from the bottom edge.
    readonly property real bottomBarHeight: bottom.height

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
    }
    Item {
        id: bodyHolder
        objectName: "callScreenBody"
        anchors.fill: parent
    }
    // Passive: the body's own controls still get their taps.
    TapHandler {
        objectName: "callScreenTapHandler"
        target: null
        onTapped: root.switchViewMode()
    }
    CallScreenAppBar {
        id: bar
        z: 2
        width: root.width
        title: root.title
        encrypted: root.encrypted
        actions: root.actions
        hidden: root.hidden
    }
    CallScreenBottomBar {
        id: bottom
        z: 2
        width: root.width
        anchors.bottom: parent.bottom
        buttons: root.buttons
        hidden: root.hidden
        blurred: root.blurredBottomBar
        blurSource: bodyHolder
    }

    // The bars' slide, 200 ms, on the program's clock.
    Nav.ClockedTimer {
        id: slide
        interval: 16
        repeat: true
        property real target: 0
        onTriggered: {
            const step = 16 / 200
            const next = target > root.hidden ? Math.min(target, root.hidden + step) : Math.max(target, root.hidden - step)
            root.hidden = next
            if (next === target) {
                stop()
                root.switching = false
            }
        }
    }

    function switchViewMode() {
        if (switching)
            return
        switching = true
        barsHidden = !barsHidden
        slide.target = barsHidden ? 1 : 0
        slide.restart()
    }
}
