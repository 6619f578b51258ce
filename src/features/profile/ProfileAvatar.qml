import QtQuick
import QtQuick.Shapes
import Quelt.Core.Theme
import Quelt.Ui as Ui

// The header's large round avatar: the picture through the account's
// authenticated loader, else (no picture, still loading, or failed) the
// violet gradient; with the add icon when there is no picture to show. A
// tap views the picture, or adds one when there is none or it failed.
Item {
    id: root
    objectName: "profileAvatar"

    property string url
    property bool hasAvatar: false
    property real size: 120
    property bool loadFailed: false
    readonly property bool showsPicture: picture.status === Image.Ready
    // A picture address the loader refused (not homeserver media) counts as failed.
    readonly property bool offersAdd: !hasAvatar || loadFailed || url.length === 0

    signal addRequested()
    signal changeRequested()

    width: size
    height: size
    onUrlChanged: loadFailed = false

    Shape {
        anchors.fill: parent
        visible: !root.showsPicture
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: root.size; y2: root.size
                GradientStop { position: 0; color: "#741FFF" }
                GradientStop { position: 1; color: "#A772FF" }
            }
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: root.size / 2; radiusY: root.size / 2
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    QueltIcon {
        objectName: "profileAvatarAdd"
        anchors.centerIn: parent
        visible: root.offersAdd
        family: "AppIcons24"
        codePoint: 0xE902
        size: 32
        color: Theme.colors.slot130
    }
    Ui.CircleImage {
        id: picture
        objectName: "profileAvatarPicture"
        size: root.size
        source: root.hasAvatar && root.url.length > 0 ? "image://quelt-media/" + encodeURIComponent(root.url) : ""
        visible: status === Image.Ready
        onStatusChanged: if (status === Image.Error) root.loadFailed = true
    }
    MouseArea {
        objectName: "profileAvatarArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.offersAdd ? root.addRequested() : root.changeRequested()
    }
}
