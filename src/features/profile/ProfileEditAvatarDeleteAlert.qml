import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// "Delete photo?" inside the profile popup: Yes, delete closes it with
// true; the close icon (and any other way out) keeps the photo.
DesktopPopupScaffold {
    id: root
    objectName: "profileDeleteAvatarAlert"

    function answer(value) {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop(value)
    }

    Column {
        x: 16
        y: 56
        width: root.width - 32
        spacing: 16
        Text {
            objectName: "profileDeleteAvatarTitle"
            width: parent.width
            text: Texts.profile_delete_avatar_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
        }
        Text {
            width: parent.width
            text: Texts.profile_delete_avatar_description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
        Ui.ButtonPrimaryFillAttention {
            objectName: "profileDeleteAvatarConfirm"
            width: parent.width
            title: Texts.profile_delete_avatar_confirm
            onPressed: root.answer(true)
        }
    }
    Ui.InkResponse {
        objectName: "profileDeleteAvatarClose"
        x: root.width - 48
        y: 8
        width: 40
        height: 40
        circular: true
        onTapped: root.answer(false)
        QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 0xE878; size: 24; color: Theme.colors.slot115 }
    }
}
