import QtQuick
import Quelt.Core.Theme

// The NFTs of a collection, two to a line.
Item {
    id: root
    property var collection: ({})
    readonly property var nfts: collection && collection.nfts ? collection.nfts : []
    readonly property real cellWidth: (width - 24 - 8) / 2
    readonly property real cellHeight: cellWidth / 0.8863636363636364

    implicitWidth: 375
    implicitHeight: grid.implicitHeight + 32

    Grid {
        id: grid
        objectName: "nftCollectionGrid"
        x: 12
        y: 16
        columns: 2
        rowSpacing: 8
        columnSpacing: 8
        Repeater {
            model: root.nfts
            WalletAccountNftCollectionItem {
                width: root.cellWidth
                height: root.cellHeight
                nft: modelData
            }
        }
    }
}
