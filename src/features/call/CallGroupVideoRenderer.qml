import QtQuick
import Quelt.Features.Call
import Quelt.Logic.Media
import Quelt.Ui as Ui

// One participant's picture in a group call tile: each tile has its own
// sink and takes that participant's picture over while it is shown (a tile
// of a hidden view, such as the strip while nobody is pinned, takes nothing
// from the tiles on screen). Only our own picture is mirrored. Until the
// first frame a spinner shows.
Item {
    id: root
    objectName: "callGroupVideoRenderer"

    property GroupCallManager manager: null
    property string participantId
    property bool local: false
    property bool cover: true
    readonly property bool mirrored: local && manager !== null && manager.mirrorLocalVideo
    readonly property alias hasFrame: frame.hasFrame

    clip: true

    VideoFrameItem {
        id: frame
        anchors.fill: parent
        contain: !root.cover
        transform: Scale { origin.x: frame.width / 2; xScale: root.mirrored ? -1 : 1 }
    }
    Rectangle {
        anchors.fill: parent
        visible: !frame.hasFrame
        color: CallColors.tile
        Ui.CircularProgress { anchors.centerIn: parent; size: 56; color: CallColors.text }
    }
    // Visible here is the effective visibility: false inside a hidden view.
    readonly property bool wanted: manager !== null && visible && participantId.length > 0
    property string attachedId: ""
    function follow() {
        if (attachedId.length > 0 && (!wanted || attachedId !== participantId)) {
            if (manager)
                manager.releaseVideo(attachedId, frame.videoSink)
            attachedId = ""
        }
        if (wanted && attachedId.length === 0) {
            attachedId = participantId
            manager.attachVideo(participantId, frame.videoSink)
        }
    }
    onWantedChanged: follow()
    onParticipantIdChanged: follow()
    Component.onCompleted: follow()
    Component.onDestruction: if (manager && attachedId.length > 0) manager.releaseVideo(attachedId, frame.videoSink)
}
