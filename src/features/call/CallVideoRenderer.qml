import QtQuick
import Quelt.Features.Call
import Quelt.Logic.Media
import Quelt.Ui as Ui

// One video tile's renderer: the local camera's or the peer's picture, with
// its proportions kept inside the tile (or filling it with `cover`). Each
// tile has its own sink and takes the picture over while it is shown; a
// replaced stream keeps the tile and its sink, the new media simply arrives.
// Only the local picture is mirrored. Until the first frame a spinner shows.
Item {
    id: root
    objectName: local ? "callVideoRendererLocal" : "callVideoRendererRemote"

    property var manager: null
    property bool local: false
    property bool mirror: false
    property bool cover: false
    readonly property bool mirrored: local && mirror
    readonly property alias hasFrame: frame.hasFrame
    readonly property alias videoSink: frame.videoSink

    clip: true

    VideoFrameItem {
        id: frame
        objectName: "callVideoFrame"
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

    Component.onCompleted: {
        console.debug("CallVideoRenderer Init (Local: " + root.local + ")")
        if (root.manager)
            root.manager.attachVideo(root.local, frame.videoSink)
    }
    Component.onDestruction: {
        console.debug("CallVideoRenderer Dispose (Local: " + root.local + ")")
        if (root.manager)
            root.manager.releaseVideo(root.local, frame.videoSink)
    }
}
