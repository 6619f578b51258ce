import QtQuick
import QtWebEngine
import QtWebChannel
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Browser.Tab

// One browser tab: the web view with the wallet's provider in its pages,
// the bar that offers an app link a page tried to open, and the sheet that
// asks for a site's user name and password.
//
// Made by the browser screen, keyed by the tab id, with:
//   tab             the tab shown ({id, url, ...}); or tabId and url apart.
//                   A changed address loads in the same view.
//   host            the tabs logic (a BrowserTabHost), set before the tab
//   context         the tabs' shared services (a BrowserTabContext)
//   appLinkHandler  function(url) (or onAppLink): the app opens one of its
//                   own links; called only when the user chose "Open"
// The view starts once it has a tab id and a context. HTTP credentials are
// asked for by the view's own sheet.
// Needs the process prepared for web views before the application object.
Item {
    id: root
    objectName: "browserTabView"

    property string tabId
    property url url
    property QtObject host: null
    property QtObject context: null
    property var appLinkHandler: null
    property var onAppLink: null
    property var tab: null
    // The view's current address, for the tests and the screen around it.
    readonly property url currentUrl: webLoader.item ? webLoader.item.url : ""
    readonly property QtObject viewModel: vm
    property url shownUrl: ""

    BrowserTabViewModel {
        id: vm
        tabId: root.tabId
        host: root.host
        context: root.context
        onAppLinkOpened: link => {
            if (typeof root.appLinkHandler === "function")
                root.appLinkHandler(link)
            else if (typeof root.onAppLink === "function")
                root.onAppLink(link.toString())
        }
    }
    property bool completed: false
    property bool started: false
    function startWhenReady() {
        if (!completed || started || tabId.length === 0 || context === null)
            return
        started = true
        vm.tabId = tabId
        vm.host = host
        vm.context = context
        shownUrl = url
        vm.start(url)
    }
    Component.onCompleted: {
        completed = true
        if (context === null)
            context = vm.scopeContext()
        startWhenReady()
    }
    onContextChanged: startWhenReady()
    onTabChanged: {
        if (!tab || typeof tab.id !== "string")
            return
        if (tabId.length === 0)
            tabId = tab.id
        const address = typeof tab.url === "string" ? tab.url : ""
        if (url.toString() !== address)
            url = address
        startWhenReady()
    }
    onUrlChanged: {
        // A new address for this tab (typed in the address bar); the page's
        // own navigation reports its address and is not loaded again.
        const web = webLoader.item
        if (!started)
            return
        if (!web || url.toString() === shownUrl.toString())
            return
        shownUrl = url
        if (web.url.toString() !== url.toString())
            web.url = url
    }

    WebChannel {
        id: channel
    }

    Loader {
        id: webLoader
        anchors.top: appLinkBar.visible ? appLinkBar.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: vm.script.length > 0 && vm.profile !== null
        sourceComponent: webComponent
        onLoaded: {
            channel.registerObject("kestromWebviewHandler", vm.channel)
            vm.webViewCreated()
            if (root.url.toString().length > 0)
                item.url = root.url
        }
    }

    Component {
        id: webComponent
        WebEngineView {
            id: web
            objectName: "browserTabWeb"
            profile: vm.profile
            webChannel: channel
            webChannelWorld: WebEngineScript.MainWorld

            function abilities() {
                vm.navigationAbilities(web.canGoBack, web.canGoForward)
            }
            Component.onCompleted: {
                const script = WebEngine.script()
                script.name = "quelt-wallet-provider"
                script.sourceCode = vm.script
                script.injectionPoint = WebEngineScript.DocumentCreation
                script.worldId = WebEngineScript.MainWorld
                script.runsOnSubFrames = false
                userScripts.insert(script)
            }
            Connections {
                target: vm
                function onEvaluate(script) { web.runJavaScript(script) }
                function onGoBackRequested() { web.goBack() }
                function onGoForwardRequested() { web.goForward() }
                function onReloadRequested() { web.reload() }
            }
            // The history is read again when a main-frame document commits.
            Connections {
                target: web.history.items
                function onModelReset() { vm.documentCommitted(web.url) }
            }
            onNavigationRequested: request => {
                if (!vm.acceptNavigation(request.url, request.isMainFrame))
                    request.reject()
            }
            onLoadingChanged: info => {
                web.abilities()
                if (info.status === WebEngineLoadingInfo.LoadStartedStatus)
                    vm.loadStarted(info.url)
                else
                    vm.loadEnded(info.url, info.status === WebEngineLoadingInfo.LoadSucceededStatus,
                                 info.errorCode, info.errorString)
            }
            onLoadProgressChanged: {
                web.abilities()
                vm.progressChanged(web.loadProgress)
            }
            onTitleChanged: {
                web.abilities()
                vm.titleChanged(web.title)
            }
            onCertificateError: error => error.rejectCertificate()
            onAuthenticationDialogRequested: request => {
                request.accepted = true
                if (request.type !== AuthenticationDialogRequest.AuthenticationTypeHTTP) {
                    request.dialogReject()
                    return
                }
                authSheet.ask(request, vm.hostOf(request.url))
            }
            onNewWindowRequested: request => {
                // Pages open no windows of their own: the tab follows.
                if (vm.acceptNavigation(request.requestedUrl, true))
                    web.url = request.requestedUrl
            }
        }
    }

    Rectangle {
        id: appLinkBar
        objectName: "browserTabAppLinkBar"
        visible: vm.offeredAppLink.toString().length > 0
        anchors.top: parent.top
        width: parent.width
        height: visible ? 56 : 0
        color: Theme.colors.slot37
        Text {
            objectName: "browserTabAppLinkText"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: appLinkButtons.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideMiddle
            text: vm.offeredAppLink.toString()
            font: Theme.texts.bodyMedium.font
            color: Theme.texts.bodyMedium.color
            textFormat: Text.PlainText
        }
        Row {
            id: appLinkButtons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Kit.ButtonSecondary {
                objectName: "browserTabAppLinkDismiss"
                width: 96
                title: Texts.close
                onPressed: vm.dismissOfferedAppLink()
            }
            Kit.ButtonPrimary {
                objectName: "browserTabAppLinkOpen"
                width: 96
                title: Texts.open
                onPressed: vm.openOfferedAppLink()
            }
        }
    }

    BrowserBasicAuthSheet {
        id: authSheet
        anchors.fill: parent
    }
}
