import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups
import "../signup_account_details"

// The registration host: one page per state of the registration, and the
// alerts for the errors no page shows itself.
Rectangle {
    id: root
    objectName: "signupPasswordScreen"

    // A SignupPasswordViewModel.
    property QtObject viewModel: null
    // The server record and the discovery information the probe found.
    property var server: ({})
    property var discovery: ({})

    readonly property string page: viewModel ? viewModel.page : "init"

    color: Theme.colors.bgPage

    function start() {
        if (viewModel && server && server.url)
            viewModel.open(server, discovery || {})
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    Connections {
        target: root.viewModel
        function onAlert(kind, text) {
            Popups.showErrorAlert(root, kind === "common" ? Texts.common_error_description : text)
        }
    }

    Kit.AppProcess {
        objectName: "signupPasswordInit"
        visible: root.page === "init"
        width: Math.min(336, root.width - 32)
        anchors.centerIn: parent
        status: Kit.AppProcessStatus.Process
    }

    Item {
        objectName: "signupPasswordError"
        visible: root.page === "initError"
        anchors.fill: parent
        Kit.FormAppBar { width: parent.width; z: 1 }
        Kit.AppProcess {
            width: Math.min(336, root.width - 32)
            anchors.centerIn: parent
            status: Kit.AppProcessStatus.Error
            title: Texts.common_error_title
        }
    }

    Loader {
        id: pageLoader
        anchors.fill: parent
        // The password page stays while its three states follow each other,
        // so its fields keep what the user typed.
        sourceComponent: root.page === "password" ? passwordPage
                         : root.page === "confirmEmail" ? confirmPage
                         : root.page === "accountDetails" ? detailsPage : null
    }
    // The captcha page needs the web engine, loaded only when it is shown.
    Loader {
        id: captchaLoader
        anchors.fill: parent
        source: root.page === "recaptcha" ? "SignupPasswordRecaptcha.qml" : ""
        onLoaded: item.viewModel = Qt.binding(() => root.viewModel)
    }

    Component {
        id: passwordPage
        SignupPasswordPassword { viewModel: root.viewModel }
    }
    Component {
        id: confirmPage
        SignupPasswordEmailConfirm { viewModel: root.viewModel }
    }
    Component {
        id: detailsPage
        SignupPasswordAccountDetails { viewModel: root.viewModel }
    }
}
