import QtQuick
import Quelt.Core.Theme

// The highlight behind a message the list jumped to: fades in over 0.3 s,
// holds until 2.25 s and fades out by 3 s. `notifier.value` names the event
// to highlight; the background clears it once it has taken the jump, so a
// second jump to the same message plays again. At rest it is an empty item:
// the box and its animation are made only for a jump.
Item {
    id: root

    property string eventId
    property QtObject notifier: null
    opacity: box.item ? box.item.level : 0

    function take() {
        if (!notifier || eventId.length === 0 || notifier.value !== eventId)
            return
        notifier.value = ""
        box.active = true
        box.item.play()
    }

    Component.onCompleted: take()
    // For another message: no highlight left over, and a jump waiting for
    // that message plays.
    function restart() {
        box.active = false
        take()
    }

    Connections {
        target: root.notifier
        ignoreUnknownSignals: true
        function onValueChanged() { root.take() }
    }

    Loader {
        id: box
        anchors.fill: parent
        active: false
        sourceComponent: Rectangle {
            id: fill
            objectName: "highlightBox"
            color: Theme.colors.slot10
            // Milliseconds into the highlight.
            property real phase: 3000
            readonly property real level: phase < 300 ? phase / 300
                                          : (phase < 2250 ? 1 : Math.max(0, (3000 - phase) / 750))
            function play() { fade.restart() }
            NumberAnimation {
                id: fade
                objectName: "highlightAnimation"
                target: fill
                property: "phase"
                from: 0
                to: 3000
                duration: 3000
            }
        }
    }
}
