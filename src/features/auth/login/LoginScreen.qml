import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit

// The first step of signing in to a chosen server: probes it, then shows
// its ways of signing in, or goes on to the only one that fits.
Rectangle {
    id: root
    objectName: "loginScreen"

    // A LoginScreenViewModel.
    property QtObject viewModel: null
    // The route's arguments: { server: <server record> }.
    property var routeArguments: ({})
    // Builds the single-sign-on page for a provider; the scope supplies it.
    property Component ssoScreen: null

    color: Theme.colors.bgPage

    function start() {
        if (viewModel && routeArguments && routeArguments.server)
            viewModel.open(routeArguments.server)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    Connections {
        target: root.viewModel
        function onOpenRoute(route, serverUrl, replace) {
            const navigator = Nav.Navigation.of(root)
            if (!navigator)
                return
            if (replace)
                navigator.pushReplacementNamed(route, { server: serverUrl })
            else
                navigator.pushNamed(route, { server: serverUrl })
        }
        function onOpenSso(provider) {
            const navigator = Nav.Navigation.of(root)
            if (!navigator || !root.ssoScreen)
                return
            navigator.push(ssoRoute.createObject(null, { pageProperties: {
                provider: provider,
                title: Texts.signup_sso_provider_title(provider.name),
                description: Texts.signup_sso_provider_description
            } }))
        }
    }

    Component {
        id: ssoRoute
        Nav.Route { page: root.ssoScreen }
    }

    readonly property string view: viewModel ? viewModel.view : "process"

    Kit.FormAppBar {
        id: appBar
        objectName: "loginAppBar"
        width: root.width
        z: 1
    }

    Kit.AppProcess {
        objectName: "loginProcess"
        visible: root.view !== "form"
        width: Math.min(336, root.width - 32)
        anchors.centerIn: parent
        status: root.view === "process" ? Kit.AppProcessStatus.Process : Kit.AppProcessStatus.Error
        title: root.view === "error" ? Texts.common_error_title
               : root.view === "empty" ? Texts.signup_server_empty_flows : ""
    }

    Flickable {
        id: scroll
        objectName: "loginScroll"
        visible: root.view === "form"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: formHolder.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: formHolder
            width: scroll.width
            height: form.implicitHeight
            y: Math.max(24, (scroll.height - height) / 2 - 36)

            LoginForm {
                id: form
                width: Math.min(336, formHolder.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                server: root.viewModel ? root.viewModel.server : ({})
                canPassword: root.viewModel ? root.viewModel.canPassword : false
                isWeb3: root.viewModel ? root.viewModel.isWeb3 : false
                canSso: root.viewModel ? root.viewModel.canSso : false
                providers: root.viewModel ? root.viewModel.providers : []
                onPassword: root.viewModel.choosePassword()
                onWallet: root.viewModel.chooseWallet()
                onSso: provider => root.viewModel.chooseSso(provider.id)
            }
        }
    }
}
