import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// Asks for a site's user name and password when it answers with an HTTP
// authentication challenge. The credentials go to that one challenge and
// are kept nowhere: the next challenge asks again. Dismissing the sheet
// refuses the challenge.
Item {
    id: root
    objectName: "browserBasicAuthSheet"
    visible: request !== null
    z: 10

    property var request: null
    property string host: ""

    function ask(challenge, challengeHost) {
        if (request !== null)
            request.dialogReject()
        userField.text = ""
        passwordField.text = ""
        host = challengeHost
        request = challenge
        userField.forceFocus()
    }
    function submit() {
        const answering = request
        request = null
        const user = userField.text
        const password = passwordField.text
        userField.text = ""
        passwordField.text = ""
        if (answering)
            answering.dialogAccept(user, password)
    }
    function dismiss() {
        const answering = request
        request = null
        userField.text = ""
        passwordField.text = ""
        if (answering)
            answering.dialogReject()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot131
        opacity: 0.4
        MouseArea {
            objectName: "browserBasicAuthScrim"
            anchors.fill: parent
            onClicked: root.dismiss()
        }
    }
    Keys.onEscapePressed: root.dismiss()

    Rectangle {
        id: sheet
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.min(parent.height, column.implicitHeight + 48)
        radius: 16
        color: Theme.colors.bgPage
        MouseArea { anchors.fill: parent }
        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: column.implicitHeight
            clip: true
            Column {
                id: column
                width: parent.width
                spacing: 16
                Text {
                    objectName: "browserBasicAuthTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.host + " requires a username and password"
                    font: Theme.texts.titleMedium.font
                    color: Theme.texts.titleMedium.color
                    textFormat: Text.PlainText
                }
                Kit.PrimaryTextField {
                    id: userField
                    objectName: "browserBasicAuthUsername"
                    width: parent.width
                    titleText: "Username"
                    onSubmit: passwordField.forceFocus()
                }
                Kit.PasswordTextField {
                    id: passwordField
                    objectName: "browserBasicAuthPassword"
                    width: parent.width
                    titleText: "Password"
                    onSubmit: root.submit()
                }
                Kit.ButtonPrimary {
                    objectName: "browserBasicAuthSubmit"
                    width: parent.width
                    title: "Submit"
                    onPressed: root.submit()
                }
            }
        }
    }
}
