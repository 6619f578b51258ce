import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import "../sso"

// The ways of registering a server offers: password registration when
// possible, then the identity providers.
Column {
    id: root
    objectName: "signupForm"

    property var server: ({})
    property bool canPassword: false
    // {id, name, lightIcon, darkIcon, iconUrl}
    property var providers: []

    signal password()
    signal sso(var provider)

    spacing: 0

    Text {
        objectName: "signupFormTitle"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.signup_form_title
        font: Theme.texts.headlineLarge.font
        color: Theme.texts.headlineLarge.color
        textFormat: Text.PlainText
    }
    Item { width: 1; height: 12 }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        Kit.AppServerAvatar {
            model: root.server
            size: 20
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "signupFormServerTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: root.server.title || ""
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
            textFormat: Text.PlainText
        }
    }
    Item { width: 1; height: 32 }
    Text {
        objectName: "signupFormSsoTitle"
        visible: !root.canPassword
        width: root.width
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        text: Texts.signup_form_sso_title
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
        textFormat: Text.PlainText
    }
    Kit.ButtonPrimary {
        objectName: "signupFormPassword"
        visible: root.canPassword
        width: root.width
        title: Texts.signup_form_password_title
        onPressed: root.password()
    }
    Text {
        objectName: "signupFormSsoOr"
        visible: root.canPassword
        width: root.width
        topPadding: 24
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        text: Texts.signup_form_sso_or_title
        font: Theme.texts.bodySmall.font
        color: Theme.texts.bodySmall.color
        textFormat: Text.PlainText
    }
    AuthSsoProviders {
        width: root.width
        providers: root.providers
        onTap: provider => root.sso(provider)
    }
}
