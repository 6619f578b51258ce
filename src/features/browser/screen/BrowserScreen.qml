import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Browser.Screen

// "browser_screen": the app bar, the loading bar, the active tab (or the
// start page over it), the screen's menu and, over everything, the wallet's
// approval sheets. The route's {link} opens in a new tab. The screen keeps
// its own back rule: back in the page while it can, else the screen is left.
Rectangle {
    id: root
    objectName: "browserScreen"

    // The active tab's view. It is given `tab` ({id, url, title,
    // sortingOrder}), `host` (the tabs logic, a BrowserTabHost),
    // `onAppLink` and `onBasicAuth`, and is made anew for each tab.
    property Component tabViewComponent: standIn
    // Lies over the whole page; it is given `screenModel`.
    property Component approvalsComponent: null
    // Hooks handed to the tab view as they are.
    property var appLinkHandler: null
    property var basicAuthPrompt: null

    property bool menuOpen: false
    readonly property alias model: screenModel
    readonly property var navigator: parent !== undefined ? Nav.Navigation.of(root) : null
    readonly property var route: parent !== undefined ? Nav.Navigation.routeOf(root) : null

    color: Theme.colors.bgPage

    BrowserScreenModel { id: screenModel }

    function routeLink() {
        const args = route ? route.arguments : undefined
        if (typeof args === "string")
            return args
        return args && typeof args.link === "string" ? args.link : ""
    }
    Component.onCompleted: {
        const link = routeLink()
        if (link.length > 0)
            screenModel.openLink(link)
    }
    Component.onDestruction: screenModel.dispose()

    function leave() {
        if (!root.navigator || !root.route || !root.route.navigator)
            return
        if (root.route.isCurrent)
            root.navigator.pop()
        else
            root.navigator.removeRoute(root.route)
    }
    function openMenu() { root.menuOpen = true }
    function closeMenu() { root.menuOpen = false }
    function goToHistory() {
        closeMenu()
        if (!root.navigator)
            return
        const route = historyRoute.createObject(null, { page: historyPage, pageProperties: { screenModel: screenModel } })
        root.navigator.push(route)
    }
    function openHistoryPopup(anchor) {
        Popups.pushPopup(anchor, historyPopup, { properties: { screenModel: screenModel } })
    }

    Component { id: standIn; BrowserTabStandIn {} }
    Component { id: historyRoute; Nav.Route {} }
    Component { id: historyPage; BrowserHistoryPage {} }
    Component { id: historyPopup; BrowserHistoryPopup {} }

    // The system's back and Escape reach the page first.
    Nav.PopGuard {
        anchors.fill: parent
        canPop: false
        onPopInvoked: (didPop, result) => {
            if (!didPop && !screenModel.systemBack())
                root.leave()
        }
    }
    EscapeShortcut {
        owner: root
        active: root.route !== null && root.route.isCurrent && !root.menuOpen
        onActivated: root.navigator.maybePop()
    }

    BrowserAppBar {
        id: appBar
        width: parent.width
        model: screenModel
        onLeaveRequested: root.leave()
        onHistoryRequested: anchor => root.openHistoryPopup(anchor)
    }
    BrowserProgressBar {
        id: progress
        anchors.top: appBar.bottom
        width: parent.width
        loading: screenModel.loading
        value: screenModel.progress
    }

    Item {
        id: body
        objectName: "browserBody"
        anchors.top: progress.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        // One tab view for the active tab, made anew when another tab
        // becomes active.
        Loader {
            id: tabSlot
            objectName: "browserTabSlot"
            anchors.fill: parent
            property string shownTabId: ""
            sourceComponent: root.tabViewComponent
            active: false
            function follow() {
                const id = screenModel.activeTabId
                if (id === shownTabId && active === (id.length > 0))
                    return
                active = false
                shownTabId = id
                active = id.length > 0
            }
            onLoaded: {
                item.host = screenModel.tabHost
                item.tab = Qt.binding(() => screenModel.activeTab)
                if ("onAppLink" in item)
                    item.onAppLink = root.appLinkHandler ? root.appLinkHandler : link => screenModel.handOnAppLink(link)
                if ("onBasicAuth" in item)
                    item.onBasicAuth = root.basicAuthPrompt
            }
            Component.onCompleted: follow()
        }
        Connections {
            target: screenModel
            function onTabsChanged() { tabSlot.follow() }
        }

        BrowserStartPage {
            anchors.fill: parent
            visible: screenModel.showStartPage
            error: screenModel.startPageError
        }

        AppMenuPopUp {
            objectName: "browserMenu"
            visible: root.menuOpen
            anchorItem: root.menuOpen ? appBar : null
            verticalOffset: 8
            items: [
                { title: Texts.browser_history, objectName: "browserMenuHistory", icon: historyIcon,
                  onPressed: () => root.goToHistory() },
                { title: Texts.close, objectName: "browserMenuClose", icon: closeIcon,
                  onPressed: () => { root.closeMenu(); root.leave() } }
            ]
            onClose: root.closeMenu()
        }
        Component { id: historyIcon; QueltIcon { family: "AppIcons24"; codePoint: 0xE99B } }
        Component { id: closeIcon; QueltIcon { family: "AppIcons24"; codePoint: 0xE916 } }
    }

    Loader {
        objectName: "browserApprovalsSlot"
        anchors.fill: parent
        active: root.approvalsComponent !== null
        sourceComponent: root.approvalsComponent
        onLoaded: if ("screenModel" in item) item.screenModel = screenModel
    }
}
