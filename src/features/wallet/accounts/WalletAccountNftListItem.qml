import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Popups

// One NFT collection in an account's NFT tab: its picture (or its name's
// initial on the name's colour), name and size; a tap opens the collection.
Item {
    id: root
    // {source, name, nfts: [{source, name}]}
    property var collection: ({})
    readonly property string name: collection && collection.name ? collection.name : ""
    readonly property int size: collection && collection.nfts ? collection.nfts.length : 0

    signal opened(var route)

    implicitHeight: 40

    function pageTitle() { return root.name + " (" + root.size + ")" }

    function open() {
        const route = Popups.pushPopup(root, collectionPage, { properties: { collection: root.collection, title: pageTitle() } })
        root.opened(route)
        return route
    }

    Component {
        id: collectionPage
        WalletAccountNftCollectionPage { }
    }

    Item {
        id: picture
        width: 36
        height: 36
        anchors.verticalCenter: parent.verticalCenter
        CircleImage {
            id: image
            objectName: "nftCollectionImage"
            anchors.centerIn: parent
            size: 32
            source: root.collection && root.collection.source ? root.collection.source : ""
            visible: status === Image.Ready
        }
        TextAvatar {
            objectName: "nftCollectionInitial"
            anchors.centerIn: parent
            size: 32
            name: root.name
            visible: image.status !== Image.Ready
        }
    }
    Column {
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width; text: root.name; textFormat: Text.PlainText; maximumLineCount: 1; elide: Text.ElideRight
            font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
        }
        Text {
            width: parent.width; text: String(root.size); textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font; color: Theme.colors.slot131
        }
    }
    QueltIcon {
        id: chevron
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        family: "AppIcons24"
        codePoint: 59665
        size: 24
    }
    MouseArea {
        objectName: "nftCollectionRowArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }
}
