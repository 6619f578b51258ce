import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The card of one server: picture, title, description, and the sign-up and
// sign-in actions when given (an information-only server has none).
DesktopPopupScaffold {
    id: root
    objectName: "welcomeServerModal"
    property var server: ({})
    property var onSignUp: null
    property var onSignIn: null

  Item {
    id: card
    width: parent ? parent.width : 375
    implicitWidth: 375
    implicitHeight: column.implicitHeight + 48

    Column {
        id: column
        x: 24
        y: 24
        width: card.width - 48
        Kit.AppServerAvatar {
            model: root.server
            size: 56
            alignment: Qt.AlignLeft | Qt.AlignTop
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            textStyle: ({font: Theme.texts.titleMedium.font, color: Theme.colors.slot130})
            width: 56
            height: 56
        }
        Item { width: 1; height: 24 }
        Text {
            objectName: "modalTitle"
            width: parent.width
            text: root.server.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "modalDescription"
            width: parent.width
            text: root.server.displayedDescription || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
        Item { width: 1; height: 24; visible: root.onSignUp !== null }
        Kit.ButtonPrimary {
            id: signUpButton
            objectName: "signUpButton"
            visible: root.onSignUp !== null
            width: parent.width
            title: Texts.onboarding_new_to
            onPressed: root.onSignUp()
        }
        Item { width: 1; height: 8; visible: root.onSignIn !== null }
        Kit.ButtonOutlinedSecondary {
            id: signInButton
            objectName: "signInButton"
            visible: root.onSignIn !== null
            width: parent.width
            title: Texts.onboarding_sign_in
            onPressed: root.onSignIn()
        }
    }
    Kit.InkResponse {
        id: closeButton
        objectName: "modalClose"
        width: 48
        height: 48
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        anchors.rightMargin: 8
        circular: true
        hoverColor: Theme.colors.slot13
        accessibleName: Texts.close
        onTapped: {
            // The card's route sits on the window's navigator.
            const navigator = Nav.Navigation.rootOf(root)
            if (navigator)
                navigator.pop()
        }
        QueltIcon {
            anchors.centerIn: parent
            family: "QueltIcons24"
            codePoint: 59512
            size: 24
            color: Theme.appBarIcon
        }
    }
}
}
