import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The terms: a checkbox and the policy's name, a link when the server gave
// a web address for it.
Column {
    id: root
    objectName: "signupTerms"

    property QtObject viewModel: null
    property bool checked: false

    spacing: 8

    Component.onCompleted: {
        if (viewModel && viewModel.termsChecked === true)
            checked = true
    }

    Text {
        width: root.width
        wrapMode: Text.Wrap
        text: Texts.signup_password_terms_title
        font: Theme.texts.titleSmall.font
        color: Theme.texts.titleSmall.color
        textFormat: Text.PlainText
    }
    Row {
        spacing: 12
        Item {
            objectName: "signupTermsCheckbox"
            width: 32
            height: 32
            Accessible.role: Accessible.CheckBox
            Accessible.checked: root.checked
            Kit.AppCheckbox {
                anchors.centerIn: parent
                value: root.checked
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                enabled: !(root.viewModel && root.viewModel.processing)
                onClicked: root.checked = !root.checked
            }
        }
        Text {
            objectName: "signupTermsName"
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 44
            wrapMode: Text.Wrap
            text: root.viewModel ? root.viewModel.termsName : ""
            font.family: Theme.texts.bodyLarge.font.family
            font.pixelSize: Theme.texts.bodyLarge.font.pixelSize
            font.underline: root.viewModel ? root.viewModel.hasTermsLink : false
            color: Theme.texts.bodyLarge.color
            textFormat: Text.PlainText
            MouseArea {
                anchors.fill: parent
                enabled: root.viewModel ? root.viewModel.hasTermsLink : false
                cursorShape: Qt.PointingHandCursor
                onClicked: root.viewModel.openTerms()
            }
        }
    }
    Text {
        objectName: "signupTermsError"
        visible: root.viewModel ? root.viewModel.termsError : false
        text: Texts.validation_error_required
        font: Theme.texts.bodySmall.font
        color: Theme.error
        textFormat: Text.PlainText
    }
}
