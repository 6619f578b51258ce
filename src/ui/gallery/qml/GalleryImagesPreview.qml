import QtQuick
import Quelt.Ui.Gallery

// The gallery's pictures one per page, side by side, each zoomable between
// 1 and 3 times (Ctrl+wheel or pinch; a pinch may overshoot to 0.6 and 4 and
// springs back when released). A page shows its 200 by 200 thumbnail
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
        ListView.onIsCurrentItemChanged: if (!ListView.isCurrentItem) { springBack.stop(); zoom = 1 }
        function gestureZoom(z) { zoom = Math.max(0.6, Math.min(4, z)) }
        function settleZoom() {
            springBack.to = Math.max(1, Math.min(3, zoom))
            springBack.restart()
        }
        NumberAnimation { id: springBack; target: page; property: "zoom"; duration: 200; easing.type: Easing.OutCubic }
        width: pages.width
        height: pages.height
        contentWidth: Math.max(width, width * zoom)
        contentHeight: Math.max(height, height * zoom)
        interactive: zoom > 1
        clip: true
        Component.onCompleted: if (pages.provider) pages.provider.itemBuilt(index)

        Item {
            objectName: "previewContent"
            width: page.width * page.zoom
            height: page.height * page.zoom
            x: Math.max(0, (page.contentWidth - width) / 2)
            y: Math.max(0, (page.contentHeight - height) / 2)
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
            pinch.minimumScale: 0.6
            pinch.maximumScale: 4
            property real startZoom: 1
            onPinchStarted: {
                springBack.stop()
                startZoom = page.zoom
            }
            onPinchUpdated: pinch => page.gestureZoom(startZoom * pinch.scale)
            onPinchFinished: page.settleZoom()
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: event => page.zoom = Math.max(1, Math.min(3, page.zoom * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
        }
    }
}
