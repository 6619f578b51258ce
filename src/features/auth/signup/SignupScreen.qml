import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit

// The first step of registering on a chosen server: probes it, then offers
// password registration and single sign-on, or goes on to the password
// page when that is the only way.
Rectangle {
    id: root
    objectName: "signupScreen"

    // A SignupScreenViewModel.
    property QtObject viewModel: null
    // The route's arguments: { server: <server record> }.
    property var routeArguments: ({})
    // The registration host page and the single-sign-on page; the scope supplies them.
    property Component passwordScreen: null
    property Component ssoScreen: null

    readonly property string view: viewModel ? viewModel.view : "process"

    color: Theme.colors.bgPage

    function start() {
        if (viewModel && routeArguments && routeArguments.server)
            viewModel.open(routeArguments.server)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    Component {
        id: pageRoute
        Nav.Route {}
    }

    Connections {
        target: root.viewModel
        function onOpenPassword(server, discovery, replace) {
            const navigator = Nav.Navigation.of(root)
            if (!navigator || !root.passwordScreen)
                return
            const own = Nav.Navigation.routeOf(root)
            navigator.push(pageRoute.createObject(null, { page: root.passwordScreen,
                                                          pageProperties: { server: server, discovery: discovery } }))
            if (replace && own)
                navigator.removeRoute(own)
        }
        function onOpenSso(provider) {
            const navigator = Nav.Navigation.of(root)
            if (!navigator || !root.ssoScreen)
                return
            navigator.push(pageRoute.createObject(null, { page: root.ssoScreen, pageProperties: {
                provider: provider,
                title: Texts.signup_sso_provider_title(provider.name),
                description: Texts.signup_sso_provider_description
            } }))
        }
    }

    Kit.FormAppBar {
        id: appBar
        objectName: "signupAppBar"
        width: root.width
        z: 1
    }

    Kit.AppProcess {
        objectName: "signupProcess"
        visible: root.view !== "form"
        width: Math.min(336, root.width - 32)
        anchors.centerIn: parent
        status: root.view === "process" ? Kit.AppProcessStatus.Process : Kit.AppProcessStatus.Error
        title: root.view === "error" ? Texts.common_error_title
               : root.view === "empty" ? Texts.signup_server_empty_flows : ""
    }

    Flickable {
        id: scroll
        visible: root.view === "form"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: holder.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: holder
            width: scroll.width
            height: form.implicitHeight
            y: Math.max(24, (scroll.height - height) / 2 - 36)

            SignupForm {
                id: form
                width: Math.min(336, holder.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                server: root.viewModel ? root.viewModel.server : ({})
                canPassword: root.viewModel ? root.viewModel.canPassword : false
                providers: root.viewModel ? root.viewModel.providers : []
                onPassword: root.viewModel.choosePassword()
                onSso: provider => root.viewModel.chooseSso(provider.id)
            }
        }
    }
}
