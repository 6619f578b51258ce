import QtQuick
import Quelt.Features.Call
import Quelt.Logic.Media
import Quelt.Ui as Ui

// One participant's picture in a group call tile: each tile has its own
// sink and takes that participant's picture over while it is shown. Only
// our own picture is mirrored. Until the first frame a spinner shows.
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
    Component.onCompleted: if (manager) manager.attachVideo(participantId, frame.videoSink)
    Component.onDestruction: if (manager) manager.releaseVideo(participantId, frame.videoSink)
}
