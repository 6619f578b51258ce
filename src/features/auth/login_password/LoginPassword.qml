import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The password login: the credentials form, then the account's preparation
// on a full page.
Rectangle {
    id: root
    objectName: "loginPasswordScreen"

    // A LoginPasswordViewModel.
    property QtObject viewModel: null
    // The route's arguments: { server: <server address text> }.
    property var routeArguments: ({})

    readonly property string page: viewModel ? viewModel.page : "form"

    color: Theme.colors.bgPage

    function start() {
        if (viewModel && routeArguments && routeArguments.server)
            viewModel.open(routeArguments.server)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()
    // The navigator focuses the page as it comes in: the name field takes
    // the focus on, so typing starts there.
    onActiveFocusChanged: if (activeFocus && page === "form") credentials.focusFirst()

    Connections {
        target: root.viewModel
        function onLimitExceeded(seconds) {
            Popups.showWarningAlert(root, { description: Texts.login_error_limit_exceeded(String(seconds)) })
        }
        function onLoginFailed() {
            Popups.showWarningAlert(root, { description: Texts.login_error_unknown })
        }
    }

    Item {
        objectName: "loginPasswordFormPage"
        anchors.fill: parent
        visible: root.page === "form"

        Kit.FormAppBar {
            id: appBar
            width: parent.width
            z: 1
        }
        Flickable {
            id: scroll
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
                height: credentials.implicitHeight
                y: Math.max(24, (scroll.height - height) / 2 - 36)
                LoginPasswordCredentials {
                    id: credentials
                    width: Math.min(336, holder.width - 32)
                    anchors.horizontalCenter: parent.horizontalCenter
                    isProcess: root.viewModel ? root.viewModel.isProcess : false
                    isUserNotFound: root.viewModel ? root.viewModel.isUserNotFound : false
                    serverName: root.viewModel ? root.viewModel.serverName : ""
                    onSubmitted: (userName, password) => root.viewModel.submit(userName, password)
                }
            }
        }
        Kit.CircularProgress {
            objectName: "loginPasswordSpinner"
            visible: root.viewModel ? root.viewModel.isProcess : false
            anchors.centerIn: parent
            size: 40
            color: Theme.primary
        }
    }

    Kit.AppProcess {
        objectName: "loginPasswordProcess"
        visible: root.page !== "form"
        width: Math.min(336, root.width - 32)
        anchors.centerIn: parent
        status: root.page === "success" ? Kit.AppProcessStatus.Success
                : root.page === "error" ? Kit.AppProcessStatus.Error : Kit.AppProcessStatus.Process
        title: root.page === "success" ? Texts.login_success_title
               : root.page === "error" ? Texts.login_error_unknown : Texts.common_process_title
        description: root.page === "success" ? Texts.login_success_description
                     : root.page === "process" ? Texts.common_process_description : ""
    }
}
