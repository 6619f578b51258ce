import QtQuick
import Quelt.Core.Theme
import Quelt.Ui.Popups

// The start-call popup as a page over the popup that opened it (the user
// screen): it covers that popup's card, fades in, and finishes once, with
// "video", "voice" or undefined (back, Escape, or the card going away).
Item {
    id: overlay
    objectName: "callStartOverlay"

    property string displayName
    property string avatarUrl
    property var callbacks: []
    property bool done: false

    anchors.fill: parent
    z: 1000
    opacity: 0
    Component.onCompleted: { opacity = 1; page.forceActiveFocus() }
    Behavior on opacity { NumberAnimation { duration: 225 } }

    function then(fn) { callbacks = callbacks.concat([fn]); return overlay }
    function finish(result) {
        if (done)
            return
        done = true
        for (const fn of callbacks)
            fn(result)
        overlay.destroy()
    }
    Component.onDestruction: {
        if (!done) {
            done = true
            for (const fn of callbacks)
                fn(undefined)
        }
    }

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }
    CallUserStartPopup {
        id: page
        anchors.fill: parent
        focus: true
        displayName: overlay.displayName
        avatarUrl: overlay.avatarUrl
        backAction: () => overlay.finish(undefined)
        choose: kind => overlay.finish(kind)
        Keys.onEscapePressed: overlay.finish(undefined)
    }
}
