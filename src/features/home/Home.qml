import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Ui as Ui
import Quelt.Features.Home
import Quelt.Features.Chat.Main

// The signed-in home: the chats column beside the chats navigator (the open
// conversation) on a wide window, one over the other on a narrow one. Both
// items live for the whole life of the home, so switching layouts keeps the
// list's and the conversation's state.
FocusScope {
    id: home

    // Builds the chats navigator's routes by name (the scope's route table).
    property var chatRouteFactory: null
    // The chats column; its rows follow the room the home reports open.
    property Component chatsColumn: Component { ChatMain { homeViewModel: homeModel; callStrip: home.callStrip } }
    // The live call's strip in the chats column, from the signed-in scope.
    property Component callStrip: null
    readonly property alias viewModel: homeModel
    readonly property alias chatsNavigator: chats
    readonly property real windowWidth: home.Window.window ? home.Window.window.width : home.width
    readonly property bool wide: homeModel.isWide(windowWidth)
    // The narrow layout shows the conversation over the list.
    readonly property bool conversationOnTop: !wide && !homeModel.firstRoute

    signal chatsNavigatorReady(var navigator)

    objectName: "homeScreen"
    focus: true

    HomeViewModel { id: homeModel }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgPage
    }

    Item {
        id: column
        objectName: "chatsColumn"
        x: 0
        width: home.wide ? homeModel.columnWidth : home.width
        height: home.height
        // An open drawer dims the whole home, the conversation pane too.
        readonly property var drawer: columnLoader.item && columnLoader.item.drawer ? columnLoader.item.drawer : null
        readonly property bool drawerOpen: drawer !== null && drawer.opened
        z: drawerOpen ? 3 : home.conversationOnTop ? 0 : 1
        visible: home.wide || !home.conversationOnTop
        clip: !drawerOpen

        Loader {
            id: columnLoader
            objectName: "chatsColumnLoader"
            anchors.fill: parent
            sourceComponent: home.chatsColumn
        }
        Binding {
            target: column.drawer
            property: "coverWidth"
            value: home.width
            when: column.drawer !== null
        }
    }

    Ui.ResizeArea {
        id: divider
        objectName: "chatsColumnDivider"
        x: column.width
        height: home.height
        z: 2
        visible: home.wide
        onDrag: dx => homeModel.drag(dx)
    }

    Item {
        id: pane
        objectName: "chatsPane"
        x: home.wide ? column.width + divider.width : 0
        width: home.wide ? Math.max(0, home.width - x) : home.width
        height: home.height
        z: home.conversationOnTop ? 1 : 0
        visible: home.wide || home.conversationOnTop
        clip: true

        HomeChatsNavigator {
            id: chats
            anchors.fill: parent
            routeFactory: (name, args) => name === "empty_chats_screen" ? home.emptyRoute(name, args)
                                          : home.chatRouteFactory ? home.chatRouteFactory(name, args) : null
            onReport: (isFirstRoute, roomId) => homeModel.reportRoute(isFirstRoute, roomId)
            Component.onCompleted: home.chatsNavigatorReady(chats)
        }
    }

    Component {
        id: emptyRouteComponent
        Route { page: Component { HomeChatsEmptyScreen { version: homeModel.version; wide: home.wide } } }
    }

    function emptyRoute(name, args) {
        const route = emptyRouteComponent.createObject(null)
        route.name = name
        route.arguments = args
        return route
    }

    // Closes the open conversation; true when something was closed.
    function back() {
        if (chats.canPop()) {
            chats.maybePop()
            return true
        }
        return false
    }

    // The back guard of the narrow layout: a back action (Alt+Left, the Back
    // key, Escape) with the conversation over the list goes back to the
    // list; the home itself never goes, and the application does not close.
    Keys.onShortcutOverride: event => {
        if (home.conversationOnTop && home.isBackKey(event))
            event.accepted = true
    }
    Keys.onPressed: event => {
        if (home.conversationOnTop && home.isBackKey(event) && home.back())
            event.accepted = true
    }
    function isBackKey(event) {
        return event.key === Qt.Key_Back || event.key === Qt.Key_Escape
               || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))
    }
}
