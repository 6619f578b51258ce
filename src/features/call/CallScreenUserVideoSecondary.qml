import QtQuick
import Quelt.Ui as Ui
import Quelt.Features.Call

// The small picture of a one-to-one video call, laid over the whole window:
// at most 300 x 150, first 12 px in from the right and bottom edges; a drag
// moves it anywhere inside the window, a tap swaps the two pictures.
Item {
    id: root

    property UserCallManager manager: null
    property string stream: ""
    // The window's system insets; the desktop has none.
    property real insetTop: 0
    property real insetRight: 0
    property real insetBottom: 0
    signal tapped()

    // Offsets from the right and bottom edges; null until first placed.
    property var offsetRight: null
    property var offsetBottom: null
    property var placement: ({ width: 0, height: 0, right: 0, bottom: 0 })
    // The layout keeps the offsets it clamped, so a drag past an edge
    // resumes from the edge.
    function relayout() {
        placement = CallPipGeometry.place(width, height, insetTop, insetRight, insetBottom, offsetRight, offsetBottom)
        offsetRight = placement.right
        offsetBottom = placement.bottom
    }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    Component.onCompleted: relayout()
    readonly property alias frameItem: pip

    readonly property int phase: manager ? manager.callPhase : UserCallManager.CallPhase.none
    readonly property bool remote: stream === "remote"
    readonly property bool videoMuted: manager !== null && (remote ? manager.remoteVideoMuted : (manager.localVideoMuted || manager.noCamera))
    readonly property bool streamMuted: manager !== null && (remote ? manager.remoteMute : manager.microphoneMuted)
    readonly property string view: {
        if (remote && (phase === UserCallManager.CallPhase.ringing || phase === UserCallManager.CallPhase.inviteSent
                       || phase === UserCallManager.CallPhase.ending || phase === UserCallManager.CallPhase.ended))
            return "waiting"
        if (remote && phase !== UserCallManager.CallPhase.connected)
            return "connecting"
        return videoMuted ? "waiting" : "rendered"
    }
    readonly property string key: view + "_" + stream
    onKeyChanged: { tile.active = false; tile.active = true }

    Rectangle {
        id: pip
        objectName: "callVideoSecondaryFrame"
        width: root.placement.width
        height: root.placement.height
        x: root.width - width - root.placement.right
        y: root.height - height - root.placement.bottom
        radius: 8
        color: CallColors.tile
        clip: true

        Loader {
            id: tile
            anchors.fill: parent
            sourceComponent: root.view === "waiting" ? waitingView : root.view === "connecting" ? connectingView : renderedView
        }

        MouseArea {
            objectName: "callVideoSecondaryDrag"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            property point start
            property real startRight: 0
            property real startBottom: 0
            property bool moved: false
            onPressed: mouse => {
                start = mapToItem(root, mouse.x, mouse.y)
                startRight = root.placement.right
                startBottom = root.placement.bottom
                moved = false
            }
            onPositionChanged: mouse => {
                const now = mapToItem(root, mouse.x, mouse.y)
                if (!moved && Math.abs(now.x - start.x) + Math.abs(now.y - start.y) < 4)
                    return
                moved = true
                root.offsetRight = startRight - (now.x - start.x)
                root.offsetBottom = startBottom - (now.y - start.y)
                root.relayout()
            }
            onClicked: if (!moved) root.tapped()
        }
    }

    Component {
        id: waitingView
        Item {
            readonly property bool local: !root.remote
            CallUserBackground {
                anchors.fill: parent
                name: root.manager ? root.manager.memberName(parent.local) : ""
                avatarUrl: root.manager ? root.manager.memberAvatarUrl(parent.local) : ""
            }
            Ui.ChatItemAvatar {
                anchors.centerIn: parent
                size: 36
                padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
                name: root.manager ? root.manager.memberName(parent.local) : ""
                url: root.manager ? root.manager.memberAvatarUrl(parent.local) : ""
                isAuthorized: true
            }
            CallVideoMic { muted: root.streamMuted; size: 24 }
        }
    }
    Component {
        id: connectingView
        CallVideoConnecting { spinnerSize: 32 }
    }
    Component {
        id: renderedView
        Item {
            objectName: "callVideoSecondaryRendered"
            CallVideoRenderer {
                anchors.fill: parent
                manager: root.manager
                local: !root.remote
                mirror: root.manager !== null && root.manager.mirrorLocalVideo
            }
            CallVideoMic { visible: root.remote && root.streamMuted; muted: true; size: 24 }
        }
    }
}
