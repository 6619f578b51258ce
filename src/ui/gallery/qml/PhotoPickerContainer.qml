import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// A circular picture chooser: the picked photo, else the picture at `url`
// (through the authenticated image provider), else the placeholder; a badge
// at the bottom right.
Item {
    id: root

    // A photo value (picked, with its bytes) or null.
    property var photo: null
    property string url: ""
    property Component badgeIcon: null
    property Component placeholder: null
    property color badgeColor: Theme.colors.slot32
    property color borderColor: Theme.colors.slot162
    property real size: 84
    property real badgeSize: 24
    property real borderWidth: 1
    signal tapped()

    readonly property bool hasPhoto: photo !== null && photo !== undefined && !photo.isNull
    readonly property string shown: hasPhoto ? "photo" : url.length > 0 ? "url" : "placeholder"

    width: size
    height: size

    Kit.CircleImage {
        objectName: "photoPickerImage"
        visible: root.shown !== "placeholder"
        size: root.size
        source: root.hasPhoto ? root.photo.dataUrl
              : root.url.length > 0 ? "image://quelt-media/" + encodeURIComponent(root.url) : ""
    }
    Loader {
        objectName: "photoPickerPlaceholder"
        active: root.shown === "placeholder"
        sourceComponent: root.placeholder
    }
    Rectangle {
        objectName: "photoPickerBadge"
        width: root.badgeSize
        height: root.badgeSize
        radius: root.badgeSize / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: root.badgeColor
        border.width: root.borderWidth
        border.color: root.borderColor
        Loader {
            anchors.centerIn: parent
            sourceComponent: root.badgeIcon
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
