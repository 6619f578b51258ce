import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Profile

// The profile header: the avatar, the name with its edit icon, the user id.
Column {
    id: root
    objectName: "profileAppBar"

    property ProfileViewModel vm: null
    property Item host: null

    spacing: 8
    topPadding: 8

    ProfileAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        url: root.vm ? root.vm.avatarThumbnailUrl : ""
        hasAvatar: root.vm ? root.vm.hasAvatar : false
        onAddRequested: if (root.host) root.host.addAvatar()
        onChangeRequested: if (root.host) root.host.changeAvatar()
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        Text {
            objectName: "profileName"
            width: Math.min(implicitWidth, root.width - 48)
            anchors.verticalCenter: parent.verticalCenter
            text: root.vm ? root.vm.displayName : "User"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
        }
        Ui.InkResponse {
            objectName: "profileEditName"
            width: 32
            height: 32
            circular: true
            anchors.verticalCenter: parent.verticalCenter
            onTapped: if (root.host) root.host.openEditName()
            QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 0xE922; size: 24; color: Theme.colors.slot115 }
        }
    }
    Text {
        objectName: "profileUserId"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.vm ? root.vm.userId : ""
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }
}
