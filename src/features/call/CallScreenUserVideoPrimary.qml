import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Call

// The large picture of a one-to-one video call for `stream` ("local",
// "remote" or "" for none): the peer's backdrop and status while there is
// nothing to show or the call still rings, a spinner while the peer's side
// connects, the picture with the name and status over dark shades, or the
// stream owner's backdrop while their camera is off. A tile is made anew
// whenever what it shows changes, so each renderer belongs to one stream.
Item {
    id: root

    property UserCallManager manager: null
    property string stream: ""
    property string title
    property string avatarUrl
    property real hidden: 0

    readonly property int phase: manager ? manager.callPhase : UserCallManager.CallPhase.none
    readonly property bool remote: stream === "remote"
    readonly property int status: manager ? manager.activeCallProcessStatus : UserCallManager.CallProcessStatus.finished
    readonly property bool videoMuted: manager !== null && (remote ? manager.remoteVideoMuted : (manager.localVideoMuted || manager.noCamera))
    readonly property string view: {
        if (stream === "" || phase === UserCallManager.CallPhase.ended
                || (remote && (phase === UserCallManager.CallPhase.ringing || phase === UserCallManager.CallPhase.inviteSent)))
            return "default"
        if (remote && phase !== UserCallManager.CallPhase.connected)
            return "connecting"
        return videoMuted ? "muted" : "active"
    }
    readonly property string key: view + "_" + stream
    onKeyChanged: { tile.active = false; tile.active = true }

    Loader {
        id: tile
        objectName: "callVideoPrimaryTile"
        anchors.fill: parent
        sourceComponent: root.view === "default" ? defaultView
                       : root.view === "connecting" ? connectingView
                       : root.view === "muted" ? mutedView : activeView
    }

    Component {
        id: defaultView
        Item {
            objectName: "callVideoPrimaryDefault"
            CallUserBackground { anchors.fill: parent; name: root.title; avatarUrl: root.avatarUrl }
            CallUserInfo {
                name: root.title
                muted: root.manager !== null && root.manager.remoteMute
                status: root.status
                avatarUrl: root.avatarUrl
                callStarted: root.manager ? root.manager.connectionTime : null
            }
        }
    }
    Component {
        id: connectingView
        Item {
            objectName: "callVideoPrimaryConnecting"
            CallVideoConnecting { spinnerSize: 56 }
            CallScreenUserVideoTitle { title: root.title; status: root.status; hidden: root.hidden; startTime: root.manager ? root.manager.connectionTime : null }
        }
    }
    Component {
        id: mutedView
        Item {
            objectName: "callVideoPrimaryMuted"
            readonly property bool local: !root.remote
            CallUserBackground {
                anchors.fill: parent
                name: root.manager ? root.manager.memberName(parent.local) : ""
                avatarUrl: root.manager ? root.manager.memberAvatarUrl(parent.local) : ""
            }
            CallUserInfo {
                name: root.manager ? root.manager.memberName(parent.local) : ""
                muted: root.manager !== null && (parent.local ? root.manager.microphoneMuted : root.manager.remoteMute)
                status: root.status
                avatarUrl: root.manager ? root.manager.memberAvatarUrl(parent.local) : ""
                callStarted: root.manager ? root.manager.connectionTime : null
            }
        }
    }
    Component {
        id: activeView
        Item {
            objectName: "callVideoPrimaryActive"
            Rectangle { anchors.fill: parent; color: CallColors.tile }
            CallVideoRenderer {
                anchors.fill: parent
                manager: root.manager
                local: !root.remote
                mirror: root.manager !== null && root.manager.mirrorLocalVideo
            }
            CallScreenUserVideoBarBackground { hidden: root.hidden }
            CallScreenUserVideoTitle {
                title: root.title
                status: root.status
                hidden: root.hidden
                startTime: root.manager ? root.manager.connectionTime : null
                micMuted: root.remote && root.manager !== null && root.manager.remoteMute
            }
        }
    }
}
