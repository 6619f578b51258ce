import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Features.Chat.GifPicker

// The masonry grid of a GIF tab: columns of equal width (as many 100-pixel
// tiles as fit), tiles as high as their images' aspect ratios, in service
// order. Images load only near the visible part; a tile without its image
// is an empty box, and one without the tile or the preview format cannot be
// tapped. Less than 800 pixels left below the view asks for the next page.
Flickable {
    id: root

    property GifProvider provider: null
    signal preview(url url, string title, string id)

    contentWidth: width
    contentHeight: grid.contentHeight + 8
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    onContentYChanged: {
        if (root.provider && root.contentHeight - (root.contentY + root.height) < 800)
            root.provider.fetchNext()
    }

    GifGridModel {
        id: grid
        provider: root.provider
        width: root.width - 8
    }

    Repeater {
        model: grid
        delegate: Item {
            id: tile
            required property rect tileRect
            required property url tileUrl
            required property url previewUrl
            required property string title
            required property string gifId
            required property int index
            objectName: "gifTile_" + index
            x: 4 + tileRect.x
            y: tileRect.y
            width: tileRect.width
            height: tileRect.height
            readonly property bool near: y + height > root.contentY - root.height && y < root.contentY + 2 * root.height
            readonly property bool tappable: tileUrl.toString() !== "" && previewUrl.toString() !== ""
            // Qt Quick's software renderer (no GPU) draws no mask: there the
            // picture is drawn itself, with square corners.
            readonly property bool masked: GraphicsInfo.api !== GraphicsInfo.Software

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Theme.colors.slot146
                visible: image.status !== Image.Ready
            }
            AnimatedImage {
                id: image
                objectName: "gifTileImage"
                anchors.fill: parent
                source: tile.near ? tile.tileUrl : ""
                fillMode: Image.Stretch
                asynchronous: true
                cache: true
                playing: tile.near
                visible: !tile.masked
            }
            // The picture clipped to the tile's rounded corners.
            Rectangle {
                id: corners
                anchors.fill: parent
                radius: 8
                visible: false
            }
            OpacityMask {
                anchors.fill: parent
                source: image
                maskSource: corners
                visible: tile.masked && image.status === Image.Ready
            }
            TapHandler {
                enabled: tile.tappable
                onTapped: root.preview(tile.previewUrl, tile.title, tile.gifId)
            }
            HoverHandler { cursorShape: tile.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor }
            Accessible.role: Accessible.Button
            Accessible.name: tile.title
        }
    }
}
