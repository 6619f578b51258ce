import QtQuick
import Quelt.Ui.Gallery

// Three square columns, 4 between tiles and 8 around. Building the tile
// twelve places before the end of the loaded pictures asks for the next
// page.
GridView {
    id: grid
    objectName: "galleryGrid"

    property GalleryImagesProvider provider: null
    // assetId -> [asset, selection number]
    property var selected: ({})
    property bool maxReached: false
    signal imageTapped(var asset, int index)
    signal imageSelected(var asset)

    readonly property real tile: Math.floor((width - 16 - 2 * 4) / 3)
    // Each cell carries the 4 of spacing on its right and bottom, so the
    // last column's spacing counts toward the right margin.
    leftMargin: 8
    rightMargin: 4
    topMargin: 8
    bottomMargin: 4
    cellWidth: tile + 4
    cellHeight: tile + 4
    // Shrink-wrapped: a caller that scrolls the grid inside its own view sets
    // the height to implicitHeight and `interactive` to false.
    implicitHeight: contentHeight + topMargin + bottomMargin
    clip: true
    model: provider

    delegate: GalleryImagesGridAssetItem {
        required property int index
        required property string assetId
        required property string thumbnail
        required property url source
        assetIndex: index
        width: grid.tile
        height: grid.tile
        asset: ({ assetId: assetId, thumbnail: thumbnail, source: source, index: index })
        number: grid.selected && grid.selected[assetId] ? grid.selected[assetId][1] : 0
        disabled: grid.maxReached && !(grid.selected && grid.selected[assetId])
        onTapped: (asset, i) => grid.imageTapped(asset, i)
        onSelected: asset => grid.imageSelected(asset)
        Component.onCompleted: if (grid.provider) grid.provider.itemBuilt(index)
    }
}
