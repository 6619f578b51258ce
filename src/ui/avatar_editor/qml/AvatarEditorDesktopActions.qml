import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The editor's action bar: Cancel always; rotate and Done while editing;
// Delete and Change photo for the current avatar, when given.
Rectangle {
    id: root

    property bool viewOnly: false
    property bool canDelete: false
    property bool canEdit: false
    property bool canSave: false
    // Done waits for the picture: pressed before it is in, it would do nothing.
    property bool hasPicture: true
    signal cancel()
    signal rotate()
    signal remove()
    signal edit()
    signal done()

    implicitWidth: row.implicitWidth
    implicitHeight: 48
    radius: 8
    color: Theme.colors.slot11

    Row {
        id: row
        height: 48
        AvatarEditorDesktopActionButton {
            objectName: "avatarEditorCancel"
            height: 48
            text: Texts.cancel
            onClicked: root.cancel()
        }
        AvatarEditorDesktopActionButton {
            objectName: "avatarEditorRotate"
            height: 48
            visible: !root.viewOnly
            icon: ({ family: "AppIcons24", codePoint: 0xE92E })
            onClicked: root.rotate()
        }
        AvatarEditorDesktopActionButton {
            objectName: "avatarEditorDelete"
            height: 48
            visible: root.canDelete
            text: Texts.delete_
            style: "attention"
            onClicked: root.remove()
        }
        AvatarEditorDesktopActionButton {
            objectName: "avatarEditorChange"
            height: 48
            visible: root.canEdit
            text: Texts.profile_change_photo
            style: "accent"
            onClicked: root.edit()
        }
        AvatarEditorDesktopActionButton {
            objectName: "avatarEditorDone"
            height: 48
            visible: root.canSave
            enabled: root.hasPicture
            text: Texts.done
            style: "accent"
            onClicked: root.done()
        }
    }
}
