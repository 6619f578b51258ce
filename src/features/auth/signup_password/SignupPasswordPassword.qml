import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The first registration page: user name, password twice, the e-mail and
// the terms when the server's stages ask for them.
Item {
    id: root
    objectName: "signupPasswordPassword"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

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
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: Math.min(336, scroll.width - 32)
            x: (scroll.width - width) / 2
            y: 24
            spacing: 0
            Text {
                objectName: "signupPasswordTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.signup_password_title
                font: Theme.texts.headlineLarge.font
                color: Theme.texts.headlineLarge.color
                textFormat: Text.PlainText
            }
            Item { width: 1; height: 8 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.signup_password_description
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot131
                textFormat: Text.PlainText
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "signupServerName"
                visible: root.viewModel !== null && root.viewModel.serverName.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.viewModel ? Texts.server + ": " + root.viewModel.serverName : ""
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot131
                textFormat: Text.PlainText
            }
            Item { width: 1; height: 24 }
            SignupPasswordForm {
                id: form
                width: parent.width
                viewModel: root.viewModel
                onDone: root.submit()
            }
            Item { width: 1; height: 24 }
            Kit.ButtonPrimary {
                objectName: "signupPasswordContinue"
                width: parent.width
                title: Texts.continue_word
                isDisabled: root.processing || !form.valid
                onPressed: root.submit()
            }
        }
    }
    Kit.CircularProgress {
        objectName: "signupPasswordSpinner"
        visible: root.processing
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }

    function submit() {
        if (root.processing || !form.valid || !root.viewModel)
            return
        root.viewModel.submitPassword(form.username, form.password,
                                      form.hasEmail ? form.email : undefined,
                                      form.hasTerms ? form.termsChecked : undefined)
    }
}
