import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import "../sso"

// The ways of signing in a server offers, one button each. No button is
// ever disabled.
Column {
    id: root
    objectName: "loginForm"

    // The server record: title and pictures.
    property var server: ({})
    property bool canPassword: false
    property bool isWeb3: false
    property bool canSso: false
    // {id, name, lightIcon, darkIcon, iconUrl}
    property var providers: []

    signal password()
    signal wallet()
    signal sso(var provider)

    readonly property bool ssoOnly: canSso && !canPassword && !isWeb3

    spacing: 0

    Text {
        objectName: "loginFormTitle"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.login_form_title
        font: Theme.texts.headlineLarge.font
        color: Theme.texts.headlineLarge.color
        textFormat: Text.PlainText
    }
    Item { width: 1; height: 12 }
    Row {
        objectName: "loginFormServer"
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
            objectName: "loginFormServerTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: root.server.title || ""
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
            textFormat: Text.PlainText
        }
    }
    Item { width: 1; height: 32 }
    Text {
        objectName: "loginFormSsoTitle"
        visible: root.ssoOnly
        width: root.width
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        text: Texts.login_form_sso_title
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
        textFormat: Text.PlainText
    }
    Kit.ButtonPrimary {
        objectName: "loginFormPassword"
        visible: root.canPassword
        width: root.width
        title: Texts.login_form_password_title
        onPressed: root.password()
    }
    Item { width: 1; height: 12; visible: root.canPassword && root.isWeb3 }
    Kit.ButtonPrimary {
        objectName: "loginFormWalletPrimary"
        visible: root.isWeb3 && !root.canPassword
        width: root.width
        title: Texts.login_form_wallet_title
        onPressed: root.wallet()
    }
    Kit.ButtonOutlinedSecondary {
        objectName: "loginFormWalletSecondary"
        visible: root.isWeb3 && root.canPassword
        width: root.width
        title: Texts.login_form_wallet_title
        onPressed: root.wallet()
    }
    Text {
        objectName: "loginFormSsoOr"
        visible: root.canSso && (root.canPassword || root.isWeb3)
        width: root.width
        topPadding: 24
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        text: Texts.login_form_sso_or_title
        font: Theme.texts.bodySmall.font
        color: Theme.texts.bodySmall.color
        textFormat: Text.PlainText
    }
    AuthSsoProviders {
        visible: root.canSso && root.providers.length > 0
        width: root.width
        providers: root.providers
        onTap: provider => root.sso(provider)
    }
}
