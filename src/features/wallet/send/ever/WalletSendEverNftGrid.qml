import QtQuick

// Two columns of NFT tiles, 156 by 176 with 8 between them, 12 at the sides
// and 16 above and below; a tap reports the tile's index.
GridView {
    id: root
    objectName: "walletSendNftGrid"

    property var items: []
    // The grid lays cells out in the width less its margins; the right
    // margin leaves room for the last cell's 8-pixel gap.
    readonly property real tileWidth: Math.max(0, (width - 32) / 2)
    readonly property real tileHeight: tileWidth / (156 / 176)

    signal chosen(int index)

    leftMargin: 12
    rightMargin: 4
    topMargin: 16
    bottomMargin: 16
    cellWidth: tileWidth + 8
    cellHeight: tileHeight + 8
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: items
    delegate: Item {
        width: root.cellWidth
        height: root.cellHeight
        WalletSendEverNftItem {
            objectName: "nftTile" + index
            width: root.tileWidth
            height: root.tileHeight
            source: modelData.source || ""
            name: modelData.name || ""
            onTapped: root.chosen(index)
        }
    }
}
