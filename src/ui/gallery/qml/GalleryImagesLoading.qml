import QtQuick
import Quelt.Core.Theme
import Quelt.Ui.Popups

// Nine shimmering tiles in the gallery's grid while it loads.
Shimmer {
    id: root
    objectName: "galleryLoading"

    Grid {
        id: tiles
        readonly property real tile: Math.floor((root.width - 16 - 2 * 4) / 3)
        x: 8
        y: 8
        columns: 3
        spacing: 4
        Repeater {
            model: 9
            ShimmerLoading {
                width: tiles.tile
                height: tiles.tile
                Rectangle {
                    width: tiles.tile
                    height: tiles.tile
                    radius: 8
                    color: Theme.colors.slot0
                }
            }
        }
    }
}
