import QtQuick
import Quelt.Ui.Gallery

// The gallery's pictures one per page, side by side, each zoomable between
// 1 and 3 times (wheel or pinch). A page shows its 200 by 200 thumbnail
// until the full picture has loaded. `provider` is the gallery's provider;
// `currentIndex` sets the first page shown.
ListView {
    id: pages
    objectName: "galleryPreview"

    property GalleryImagesProvider provider: null
    signal pageChanged(var asset, int index)

    orientation: ListView.Horizontal
    snapMode: ListView.SnapOneItem
    highlightRangeMode: ListView.StrictlyEnforceRange
    highlightMoveDuration: 0
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    model: provider

    onCurrentIndexChanged: if (provider && currentIndex >= 0 && currentIndex < provider.count)
                               pageChanged(provider.get(currentIndex), currentIndex)

    delegate: Flickable {
        id: page
        required property int index
        required property string thumbnail
        required property string previewThumbnail
        required property url source
        // Zoom is not kept between pages.
        property real zoom: 1
        width: pages.width
        height: pages.height
        contentWidth: width * zoom
        contentHeight: height * zoom
        interactive: zoom > 1
        clip: true
        Component.onCompleted: if (pages.provider) pages.provider.itemBuilt(index)

        Item {
            width: page.contentWidth
            height: page.contentHeight
            Image {
                objectName: "previewThumbnail"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: page.previewThumbnail
                asynchronous: true
                visible: full.status !== Image.Ready
            }
            Image {
                id: full
                objectName: "previewFull"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: page.source
                asynchronous: true
                autoTransform: true
                // The full picture, at no more than the screen needs.
                sourceSize: Qt.size(Math.max(1, pages.width * 3), Math.max(1, pages.height * 3))
            }
        }
        PinchArea {
            anchors.fill: parent
            pinch.minimumScale: 1
            pinch.maximumScale: 3
            property real startZoom: 1
            onPinchStarted: startZoom = page.zoom
            onPinchUpdated: pinch => page.zoom = Math.max(1, Math.min(3, startZoom * pinch.scale))
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: event => page.zoom = Math.max(1, Math.min(3, page.zoom * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
        }
    }
}
