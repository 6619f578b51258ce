import QtQuick
import Quelt.Core.Theme

// The highlight behind a message the list jumped to: fades in, holds and
// fades out over three seconds. `notifier.value` names the event to
// highlight; the background clears it once it has taken the jump, so a
// second jump to the same message plays again.
Rectangle {
    id: root

    property string eventId
    property QtObject notifier: null

    color: Theme.colors.slot10
    opacity: 0

    function take() {
        if (!notifier || eventId.length === 0 || notifier.value !== eventId)
            return
        notifier.value = ""
        fade.restart()
    }

    Component.onCompleted: take()

    Connections {
        target: root.notifier
        ignoreUnknownSignals: true
        function onValueChanged() { root.take() }
    }

    SequentialAnimation {
        id: fade
        objectName: "highlightAnimation"
        NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 300 }
        PauseAnimation { duration: 1950 }
        NumberAnimation { target: root; property: "opacity"; from: 1; to: 0; duration: 750 }
    }
}
