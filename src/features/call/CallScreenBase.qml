import QtQuick
import Quelt.Navigation as Nav
import Quelt.Ui.Popups
import Quelt.Features.Call
import Quelt.Texts

// What both one-to-one call screens share: telling the manager a call
// screen is shown, closing once, 1 s after the call ended (4 s when its
// connection was lost, the words saying so; however many end notices
// arrive), answer and end acting once per screen, the microphone
// notice, what the call goes on without when the machine has no camera or
// microphone, and the audio device choice.
Item {
    id: base

    property UserCallManager manager: null
    readonly property int status: manager ? manager.activeCallProcessStatus : UserCallManager.CallProcessStatus.finished
    readonly property bool ended: !manager || manager.callPhase === UserCallManager.CallPhase.ended
    property bool answerPressed: false
    property bool endPressed: false
    property bool closing: false
    default property alias content: scope.content
    // The height of the screen's own bottom controls: the microphone notice
    // shows above them, never over Unmute and End.
    property real noticeInset: 0

    SnackBarScope {
        id: scope
        anchors.fill: parent
        bottomInset: base.noticeInset
    }
    Component {
        id: micBar
        ModernSnackBar {}
    }
    CallDeviceNotices {
        z: 2
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: base.noticeInset + 72 }
        width: Math.min(parent.width - 32, 480)
        noCamera: !base.ended && base.manager !== null && base.manager.noCamera
        noMicrophone: !base.ended && base.manager !== null && base.manager.noMicrophone
        connectionLost: base.ended && base.manager !== null && base.manager.connectionLost
        neverConnected: base.manager !== null && base.manager.connectionNeverMade
    }

    Nav.ClockedTimer {
        id: closeTimer
        objectName: "callScreenCloseTimer"
        interval: 1000
        onTriggered: {
            const navigator = Nav.Navigation.of(base)
            const route = Nav.Navigation.routeOf(base)
            if (navigator && route && navigator.canPop())
                navigator.removeRoute(route)
        }
    }
    onEndedChanged: callStateChanged()
    function callStateChanged() {
        if (ended && !closing) {
            closing = true
            // Long enough to read why, when the connection was lost.
            closeTimer.interval = manager !== null && manager.connectionLost ? 4000 : 1000
            closeTimer.start()
        }
    }

    function answer() {
        if (answerPressed || !manager)
            return
        answerPressed = true
        manager.answer()
    }
    function end() {
        if (endPressed || !manager)
            return
        endPressed = true
        manager.hangUp()
    }
    function toggleMic() {
        if (!manager)
            return
        manager.toggleMicrophone()
        Qt.callLater(() => {
            if (!base.manager)
                return
            scope.scaffoldMessenger.hideAll()
            const muted = base.manager.microphoneMuted
            scope.scaffoldMessenger.show(micBar, { icon: muted ? 59671 : 59670, iconFamily: "AppIcons16",
                                                   text: muted ? Texts.call_user_microphone_muted
                                                               : Texts.call_user_microphone_unmuted })
        })
    }
    function selectAudio() {
        if (!manager)
            return
        const m = manager
        CallDevicesSheets.selectAudio(base, {
            currentInput: m.audioInputMap(), currentOutput: m.audioOutputMap(),
            inputs: m.audioInputDeviceMaps(), outputs: m.audioOutputDeviceMaps(),
            onInput: device => m.chooseAudioInput(device),
            onOutput: device => m.chooseAudioOutput(device)
        })
    }

    Component.onCompleted: {
        if (manager)
            manager.onCallScreenShow()
        Qt.callLater(callStateChanged)
    }
    Component.onDestruction: {
        if (manager)
            manager.onCallScreenHide()
    }
}
