import QtQuick
import Quelt.Texts
import Quelt.Features.Call

// A one-to-one video call: one picture large, the other in a small frame
// that can be dragged anywhere in the window and tapped to swap the two.
// The caller sees the own camera large while waiting; once the call
// connects the two swap once. Closes itself 1 s after the call ended.
CallScreenBase {
    id: screen
    objectName: "callScreenUserVideo"

    property string userTitle
    property string userAvatarUrl
    property bool localIsPrimary: false
    property bool swappedOnConnect: false

    readonly property int phase: manager ? manager.callPhase : UserCallManager.CallPhase.none
    readonly property bool live: phase !== UserCallManager.CallPhase.none && phase !== UserCallManager.CallPhase.ended
    // Our camera runs from the start of an outgoing call and from the answer
    // of an incoming one; the peer's side is there for the whole call.
    readonly property bool hasLocal: live && (manager.isOutgoing || phase >= UserCallManager.CallPhase.createAnswer)
    readonly property bool hasRemote: live
    readonly property string primaryStream: localIsPrimary ? (hasLocal ? "local" : "") : (hasRemote ? "remote" : "")
    readonly property string secondaryStream: localIsPrimary ? (hasRemote ? "remote" : "") : (hasLocal ? "local" : "")

    Component.onCompleted: {
        if (!manager)
            return
        userTitle = manager.activeCallUserTitle
        userAvatarUrl = manager.activeCallUserAvatarUrl
        localIsPrimary = manager.isOutgoing
        Qt.callLater(phaseChanged)
    }
    onPhaseChanged: {
        if (phase === UserCallManager.CallPhase.connected && manager && manager.isOutgoing && !swappedOnConnect) {
            swappedOnConnect = true
            localIsPrimary = false
        }
    }
    function switchStreams() { localIsPrimary = !localIsPrimary }

    noticeInset: frame.bottomBarHeight + 8

    CallScreenWrapper {
        id: frame
        anchors.fill: parent
        title: Texts.call_video
        encrypted: true
        actions: [
            CallScreenAppBarActionButton {
                objectName: "callAudioSelect"
                icon: 59724
                onTapped: screen.selectAudio()
            }
        ]
        buttons: [
            CallButton {
                objectName: "callMicButton"
                visible: !screen.ended
                readonly property bool muted: screen.manager && screen.manager.microphoneMuted
                type: muted ? "primary" : "secondary"
                icon: muted ? 59721 : 59720
                label: muted ? Texts.call_action_unmute : Texts.call_action_mute
                onTapped: screen.toggleMic()
            },
            CallButton {
                objectName: "callCameraButton"
                visible: !screen.ended
                readonly property bool muted: screen.manager && screen.manager.localVideoMuted
                type: muted ? "primary" : "secondary"
                icon: muted ? 59772 : 59771
                label: muted ? Texts.call_action_start_video : Texts.call_action_stop_video
                onTapped: if (screen.manager) screen.manager.toggleCamera()
            },
            CallButton {
                objectName: "callAcceptButton"
                visible: screen.manager !== null && screen.manager.canAnswer
                type: "accept"
                icon: 59783
                label: Texts.call_action_accept
                onTapped: screen.answer()
            },
            CallButton {
                objectName: "callEndButton"
                visible: screen.manager !== null && screen.manager.canEnd
                type: "decline"
                icon: 59784
                label: Texts.call_action_decline
                onTapped: screen.end()
            }
        ]

        CallScreenUserVideoPrimary {
            objectName: "callVideoPrimary"
            anchors.fill: parent
            manager: screen.manager
            stream: screen.primaryStream
            title: screen.userTitle
            avatarUrl: screen.userAvatarUrl
            hidden: frame.hidden
        }
        CallScreenUserVideoSecondary {
            objectName: "callVideoSecondary"
            anchors.fill: parent
            visible: screen.secondaryStream !== ""
            manager: screen.manager
            stream: screen.secondaryStream
            onTapped: screen.switchStreams()
        }
    }
}
