import QtQuick
import Quelt.Ui.AvatarEditor

// The editor embedded in another screen, without Change photo.
AvatarEditorDesktop {
    editAction: null
}
