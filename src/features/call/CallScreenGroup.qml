import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Call

// The page of the group call the user is in: everyone in a grid, or one
// pinned large with the others in a strip; the room and running time at the
// top; microphone, camera and end at the bottom; back to the grid and the
// audio devices in the app bar. It closes itself once, when the call ends
// or the user ends it.
Item {
    id: screen
    objectName: "callScreenGroup"

    property GroupCallManager manager: null
    property bool closed: false
    // The manager told that this page shows, kept for the page's end: by
    // then the binding above may have let go of it.
    property GroupCallManager shownTo: null
    property int revision: 0
    property var ids: []

    readonly property bool live: manager !== null && manager.groupCallExists
    readonly property var participants: { revision; return manager ? manager.participants : [] }
    readonly property string pinnedId: manager ? manager.pinnedId : ""
    readonly property var pinned: {
        for (let i = 0; i < participants.length; ++i)
            if (participants[i].id === pinnedId)
                return participants[i]
        return null
    }

    function refreshIds() {
        const next = participants.map(p => p.id)
        if (next.join("\n") !== ids.join("\n"))
            ids = next
    }
    function hidden() {
        if (shownTo)
            shownTo.onCallScreenHide()
        shownTo = null
    }
    function close() {
        if (closed)
            return
        closed = true
        hidden()
        const navigator = Nav.Navigation.of(screen)
        const route = Nav.Navigation.routeOf(screen)
        if (navigator && route)
            navigator.removeRoute(route)
    }
    function leave() {
        if (!manager)
            return
        manager.leave()
        close()
    }
    function toggleMic() {
        if (!manager || !manager.toggleMic())
            return
        scope.scaffoldMessenger.hideAll()
        const muted = manager.microphoneMuted
        scope.scaffoldMessenger.show(micBar, { icon: muted ? 59671 : 59670, iconFamily: "AppIcons16",
                                               text: muted ? Texts.call_user_microphone_muted
                                                           : Texts.call_user_microphone_unmuted })
    }
    function selectAudio() {
        if (!manager)
            return
        const m = manager
        CallDevicesSheets.selectAudio(screen, {
            currentInput: m.audioInputMap(), currentOutput: m.audioOutputMap(),
            inputs: m.audioInputDeviceMaps(), outputs: m.audioOutputDeviceMaps(),
            onInput: device => m.chooseAudioInput(device),
            onOutput: device => m.chooseAudioOutput(device)
        })
    }

    Connections {
        target: screen.manager
        function onChanged() {
            screen.revision++
            screen.refreshIds()
            if (!screen.manager.groupCallExists)
                screen.close()
        }
        function onToggleFailed(message) {
            scope.scaffoldMessenger.hideAll()
            scope.scaffoldMessenger.show(micBar, { icon: 59671, iconFamily: "AppIcons16", text: message })
        }
    }
    Component.onCompleted: {
        shownTo = manager
        if (manager)
            manager.onCallScreenShow()
        refreshIds()
        if (!live)
            Qt.callLater(close)
    }
    Component.onDestruction: hidden()

    SnackBarScope {
        id: scope
        anchors.fill: parent
        // The notices show above the round buttons, never over them.
        bottomInset: frame.bottomBarHeight + 8

        CallScreenWrapper {
            id: frame
            anchors.fill: parent
            title: Texts.call_group_title
            encrypted: false
            blurredBottomBar: screen.pinned === null
            backgroundColor: CallColors.page
            actions: [
                CallScreenAppBarActionButton {
                    objectName: "callGroupGridAction"
                    visible: screen.pinned !== null
                    icon: 59745
                    onTapped: if (screen.manager) screen.manager.cleanUserOnPrimary()
                },
                CallScreenAppBarActionButton {
                    objectName: "callAudioSelect"
                    icon: 59724
                    onTapped: screen.selectAudio()
                }
            ]
            buttons: [
                CallButton {
                    objectName: "callMicButton"
                    visible: screen.live
                    readonly property bool muted: screen.manager !== null && screen.manager.microphoneMuted
                    type: muted ? "primary" : "secondary"
                    icon: muted ? 59721 : 59720
                    label: muted ? Texts.call_action_unmute : Texts.call_action_mute
                    onTapped: screen.toggleMic()
                },
                CallButton {
                    objectName: "callCameraButton"
                    visible: screen.live
                    readonly property bool muted: screen.manager !== null && screen.manager.localVideoMuted
                    type: muted ? "primary" : "secondary"
                    icon: muted ? 59772 : 59771
                    label: muted ? Texts.call_action_start_video : Texts.call_action_stop_video
                    onTapped: if (screen.manager) screen.manager.toggleVideo()
                },
                CallButton {
                    objectName: "callEndButton"
                    visible: screen.live
                    type: "decline"
                    icon: 59784
                    label: Texts.call_action_decline
                    onTapped: screen.leave()
                }
            ]

            CallScreenGroupPrimaryWrap {
                anchors.fill: parent
                visible: screen.live && screen.pinned === null
                manager: screen.manager
                participants: screen.participants
                ids: screen.pinned === null ? screen.ids : []
            }
            Loader {
                anchors.fill: parent
                active: screen.live && screen.pinned !== null
                sourceComponent: CallScreenGroupPrimaryParticipant {
                    manager: screen.manager
                    participant: screen.pinned
                }
            }
            CallScreenGroupSecondary {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 120 }
                visible: screen.live && screen.pinned !== null
                manager: screen.manager
                participants: screen.participants
                pinnedId: screen.pinnedId
            }
            Rectangle {
                objectName: "callGroupTitleBackground"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: parent.height * 0.3
                y: -height * frame.hidden
                gradient: Gradient {
                    GradientStop { position: 0; color: CallColors.shade }
                    GradientStop { position: 1; color: CallColors.clear }
                }
            }
            Column {
                objectName: "callGroupTitle"
                visible: screen.live
                width: parent.width
                y: 56 + 16 - (height + 72) * frame.hidden
                spacing: 8
                Text {
                    objectName: "callGroupRoomName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: screen.manager ? screen.manager.roomName : ""
                    font: Theme.texts.headlineLarge.font
                    color: CallColors.text
                    elide: Text.ElideRight
                }
                CallGroupStatus {
                    width: parent.width
                    participants: screen.participants.length
                    startTime: screen.manager && screen.live ? screen.manager.startTime : null
                }
                CallUserVideoTitleMicMuted {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.pinned !== null && screen.pinned.local !== true && screen.pinned.audioMuted === true
                }
            }
        }
    }
    CallDeviceNotices {
        z: 2
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: frame.bottomBarHeight + 80 }
        width: Math.min(parent.width - 32, 480)
        noCamera: screen.manager !== null && screen.manager.noCamera
        noMicrophone: screen.manager !== null && screen.manager.noMicrophone
    }
    Component {
        id: micBar
        ModernSnackBar {}
    }
}
