import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// Asks the user to follow the link of the validation e-mail, then to go on.
// Back returns to the password page through the registration, never by
// leaving the page.
Item {
    id: root
    objectName: "signupPasswordEmailConfirm"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

    Kit.CustomWillPopScope {
        anchors.fill: parent
        willPopHandler: () => {
            root.viewModel.backToPassword()
            return false
        }
    }

    Kit.FormAppBar {
        id: appBar
        width: parent.width
        z: 1
        handlesBack: true
        onBack: root.viewModel.backToPassword()
    }
    Column {
        width: Math.min(336, root.width - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: appBar.bottom
        anchors.topMargin: 24
        spacing: 16
        Text {
            objectName: "signupEmailConfirmTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.signup_password_email_confirm_title
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
            textFormat: Text.PlainText
        }
        Text {
            objectName: "signupEmailConfirmDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.signup_password_email_confirm_description(root.viewModel ? root.viewModel.confirmEmailAddress : "")
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
            textFormat: Text.PlainText
        }
        Text {
            objectName: "signupEmailNotConfirmed"
            visible: root.viewModel ? root.viewModel.emailNotConfirmed : false
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Texts.signup_password_email_confirm_error
            font: Theme.texts.bodyMedium.font
            color: Theme.error
            textFormat: Text.PlainText
        }
        Kit.ButtonPrimary {
            objectName: "signupEmailConfirmNext"
            width: parent.width
            title: Texts.next
            isDisabled: root.processing
            onPressed: root.viewModel.submitConfirmEmail()
        }
    }
    Kit.CircularProgress {
        visible: root.processing
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
