import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Drawer
import Quelt.Features.Chat.Main
import Quelt.Texts

// The chats column of the signed-in home: the bar with the drawer, title
// and search buttons over the chat list (with its tabs on servers with the
// blockchain extension). It carries the drawer.
Rectangle {
    id: root

    // The home's view model: the list follows the room it reports open.
    property var homeViewModel: null
    // The live call's strip over the chat list (see AllChats).
    property Component callStrip: null
    readonly property alias drawer: drawerHost
    readonly property alias viewModel: model

    objectName: "chatMain"
    color: Theme.colors.bgPage

    ChatMainViewModel {
        id: model
        disconnected: root.connectivity !== null && root.connectivity.isOffline
    }
    // The shell's connectivity watch, found above the column.
    readonly property QtObject connectivity: {
        for (let p = root.parent; p; p = p.parent)
            if (p.objectName === "connectivityWrapper" && p.provider)
                return p.provider
        return null
    }

    Connections {
        target: root.homeViewModel
        function onRoomSelected(roomId) { chats.list.rows.select(roomId) }
    }
    Component.onCompleted: if (root.homeViewModel) chats.list.rows.select(root.homeViewModel.selectedRoomId)

    ChatMainAppBar {
        id: bar
        objectName: "chatMainAppBar"
        width: root.width
        height: 48
        isSearch: model.isSearch
        titleKind: model.titleKind
        onMenuPressed: drawerHost.open()
        onSearchPressed: model.isSearch = true
        onSearchClosed: model.isSearch = false
    }

    // Syncs arrive but cannot be taken in: said in words until one is
    // stored again (the client keeps trying; what the list shows stays).
    Text {
        id: syncTroubleNotice
        objectName: "syncTroubleNotice"
        y: bar.height
        x: 16
        width: root.width - 32
        visible: model.syncTrouble.length > 0
        height: visible ? implicitHeight + 12 : 0
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        font: Theme.texts.bodyMedium.font
        color: Theme.texts.bodyMedium.color
        text: model.syncTrouble === "storage_full" ? Texts.chats_sync_trouble_storage_full
              : model.syncTrouble === "store_damaged" ? Texts.chats_sync_trouble_store_damaged
              : model.syncTrouble === "answers_unreadable" ? Texts.chats_sync_trouble_answers_unreadable : ""
    }

    Item {
        id: body
        y: bar.height + syncTroubleNotice.height
        width: root.width
        height: root.height - y

        AllChats {
            id: chats
            anchors.fill: parent
            tabs: model.tabs
            callStrip: root.callStrip
            opacity: model.isSearch ? 0 : 1
            scale: model.isSearch ? 0.96 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 400 } }
            Behavior on scale { NumberAnimation { duration: 400 } }
        }
        Item {
            id: search
            objectName: "chatsSearch"
            anchors.fill: parent
            opacity: model.isSearch ? 1 : 0
            scale: model.isSearch ? 1 : 0.96
            // Shown from the moment it opens, so its field takes the keys
            // typed during the fade.
            visible: model.isSearch || opacity > 0
            Behavior on opacity { NumberAnimation { duration: 400 } }
            Behavior on scale { NumberAnimation { duration: 400 } }
            // Made the first time the search opens and kept from then on; named
            // by its file's address, so that a start that never searches
            // neither compiles it nor builds it.
            Loader {
                id: searchLoader
                objectName: "chatsSearchLoader"
                anchors.fill: parent
                active: false
                source: "qrc:/qt/qml/Quelt/Features/Chat/Search/qml/ChatsSearch.qml"
                // Made closed, then opened: the view clears and takes the focus
                // as it opens.
                onLoaded: item.active = Qt.binding(() => model.isSearch)
            }
            Connections {
                target: searchLoader.item
                function onCloseRequested() { model.isSearch = false }
            }
            Connections {
                target: model
                function onIsSearchChanged() {
                    if (model.isSearch)
                        searchLoader.active = true
                }
            }
        }
    }

    AppDrawerHost {
        id: drawerHost
        anchors.fill: parent
    }
}
