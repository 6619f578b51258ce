import QtQuick
import Quelt.Navigation
import Quelt.Ui as Ui
import Quelt.Features.Chat.Layout

// A conversation's frame: the conversation (`mainView`) in the main column
// and a secondary pane with its own navigator for the room's threads.
// Above 800 px an open pane stands beside the conversation behind a
// draggable divider; at 800 px and below it covers the conversation. While
// the pane shows its placeholder the conversation fills the frame. The
// pane's navigator is one item in every layout, so its pages keep their
// state when the window crosses the breakpoint.
FocusScope {
    id: layout

    // The conversation itself.
    property Component mainView: null
    readonly property alias viewModel: state
    readonly property alias secondaryNavigator: secondary
    readonly property bool wide: state.isWide(width)
    readonly property bool paneOpen: !state.paneEmpty
    readonly property bool paneBeside: wide && paneOpen
    readonly property bool paneCovers: !wide && paneOpen

    objectName: "chatLayout"

    ChatLayoutViewModel { id: state }

    Item {
        id: mainColumn
        objectName: "chatLayoutMain"
        x: 0
        width: layout.paneBeside ? Math.max(0, layout.width - divider.width - state.paneWidth) : layout.width
        height: layout.height
        z: layout.paneCovers ? 0 : 1
        visible: !layout.paneCovers
        clip: layout.paneBeside
        Loader {
            objectName: "chatLayoutMainLoader"
            anchors.fill: parent
            sourceComponent: layout.mainView
            focus: true
        }
    }

    Ui.ResizeArea {
        id: divider
        objectName: "chatLayoutDivider"
        x: mainColumn.width
        height: layout.height
        z: 2
        visible: layout.paneBeside
        onDrag: dx => state.drag(dx)
    }

    FocusScope {
        id: pane
        objectName: "chatLayoutPane"
        x: layout.paneBeside ? mainColumn.width + divider.width : 0
        width: layout.paneBeside ? state.paneWidth : layout.width
        height: layout.height
        z: layout.paneCovers ? 2 : 0
        visible: layout.paneOpen
        clip: true

        Navigator {
            id: secondary
            objectName: "chatLayoutNavigator"
            anchors.fill: parent
            initialRoute: "chat_layout_empty"
            routeFactory: (name, args) => layout.makeRoute(name, args)
            observers: [
                ChatLayoutNavigatorRouteObserver {
                    // Taken after the frame that changed the pane.
                    onPaneChanged: empty => Qt.callLater(layout.applyPane, empty)
                }
            ]
        }
    }

    Component {
        id: routeComponent
        Route {}
    }
    Component {
        id: emptyPage
        ChatLayoutEmptySecondary {}
    }

    function applyPane(empty) {
        state.setPaneEmpty(empty)
    }

    function makeRoute(name, args) {
        if (name === "chat_layout_empty")
            return routeComponent.createObject(null, { name: name, page: emptyPage, transitionDuration: 0 })
        if (name === "chat_layout_secondary" && args && args.page) {
            const route = routeComponent.createObject(null, { name: name, page: args.page })
            if (args.properties)
                route.pageProperties = args.properties
            if (args.instant)
                route.transitionDuration = 0
            return route
        }
        return null
    }

    // Shows `page` (a Component, built with `properties`) in the pane. With
    // `replace` (the default) it comes at once and replaces whatever the
    // pane showed above its placeholder; without, it is stacked on top with
    // the usual page transition. Returns the route.
    function pushToSecondary(page, replace, properties) {
        if (!secondary || !page)
            return null
        const args = { page: page, properties: properties || {}, instant: replace !== false }
        if (replace === false)
            return secondary.pushNamed("chat_layout_secondary", args)
        return secondary.pushNamedAndRemoveUntil("chat_layout_secondary",
                                                 route => route.name === "chat_layout_empty", args)
    }
}
