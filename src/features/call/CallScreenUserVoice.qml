import QtQuick
import Quelt.Texts
import Quelt.Features.Call

// A one-to-one voice call: the peer's blurred backdrop with avatar, name and
// status; microphone, accept and end. Closes itself 1 s after the call ended.
CallScreenBase {
    id: screen
    objectName: "callScreenUserVoice"

    // Read once: the peer, and when the call started (none before it did,
    // so the count then starts from the moment it connects).
    property string userTitle
    property string userAvatarUrl
    property var callStarted: null

    Component.onCompleted: {
        if (!manager)
            return
        userTitle = manager.activeCallUserTitle
        userAvatarUrl = manager.activeCallUserAvatarUrl
        callStarted = manager.connectionTime
    }

    noticeInset: frame.bottomBarHeight + 8

    CallScreenWrapper {
        id: frame
        anchors.fill: parent
        title: Texts.call_voice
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

        CallUserBackground {
            anchors.fill: parent
            name: screen.userTitle
            avatarUrl: screen.userAvatarUrl
        }
        CallUserInfo {
            name: screen.userTitle
            muted: screen.manager !== null && screen.manager.remoteMute
            status: screen.status
            avatarUrl: screen.userAvatarUrl
            callStarted: screen.callStarted
        }
    }
}
