import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme

// One gallery tile: the picture's thumbnail, rounded by 8; tap opens it,
// a long press selects it. Disabled tiles are dimmed and lose their marker
// but still hear taps and long presses.
Item {
    id: root

    property var asset: null
    property int assetIndex: -1
    // The selection number, or 0 when not selected.
    property int number: 0
    property bool disabled: false
    signal tapped(var asset, int index)
    signal selected(var asset)

    opacity: disabled ? 0.4 : 1

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 8
        color: Theme.colors.slot0
        clip: true
        // Rounded through a mask where the scene graph runs shaders.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: frame.width; height: frame.height; radius: 8 }
        }
        Image {
            objectName: "galleryThumbnail"
            anchors.fill: parent
            source: root.asset ? root.asset.thumbnail : ""
            sourceSize: Qt.size(208, 208)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped(root.asset, root.assetIndex)
        onPressAndHold: root.selected(root.asset)
    }
    GalleryImagesGridAssetItemSelectableMarker {
        objectName: "galleryMarker"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        anchors.rightMargin: 8
        visible: !root.disabled
        number: root.number
        onSelect: root.selected(root.asset)
    }
}
