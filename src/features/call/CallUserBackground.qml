import QtQuick
import Quelt.Features.Call
import Qt5Compat.GraphicalEffects
import Quelt.Ui as Ui

// The backdrop of a participant without video: their avatar, blurred
// (sigma 12), or, without one or when it does not load, the colour their
// name gives; a dark tint over either. The avatar is loaded through the
// program's picture loader, which signs only requests to the homeserver.
Item {
    id: root
    objectName: "callUserBackground"

    property string name
    property string avatarUrl

    readonly property bool showsPicture: picture.status === Image.Ready
    clip: true

    Rectangle {
        objectName: "callUserBackgroundFill"
        anchors.fill: parent
        visible: !root.showsPicture
        color: Ui.Avatars.color(root.name)
    }
    Image {
        id: picture
        objectName: "callUserBackgroundPicture"
        anchors.fill: parent
        visible: root.showsPicture && !blur.visible
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        source: root.avatarUrl.length > 0 ? "image://quelt-media/" + encodeURIComponent(root.avatarUrl) : ""
    }
    GaussianBlur {
        id: blur
        anchors.fill: parent
        visible: root.showsPicture && GraphicsInfo.api !== GraphicsInfo.Software
        source: picture
        deviation: 12
        radius: 36
        samples: 73
    }
    Rectangle {
        objectName: "callUserBackgroundTint"
        anchors.fill: parent
        color: CallColors.backdropTint
    }
}
