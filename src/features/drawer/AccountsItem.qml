import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui

// One signed-in account in the drawer: avatar (with a check on the active
// one), name, user id and the unread badge. The active row does nothing.
Ui.InkResponse {
    id: root

    property string name
    property string userId
    property bool selected: false
    property string avatarUrl
    property int unreadCount: 0
    property string unreadText

    isDisabled: selected
    implicitHeight: Math.max(36, texts.implicitHeight) + 16
    width: parent ? parent.width : implicitWidth
    accessibleName: name

    Item {
        id: avatarBox
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 37
        height: 36

        Ui.ChatItemAvatar {
            y: root.selected ? 0 : (parent.height - height) / 2
            url: root.avatarUrl
            name: root.name
            colorKey: root.userId
            size: 32
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            isAuthorized: true
        }
        Rectangle {
            objectName: "accountSelectedBadge"
            visible: root.selected
            x: parent.width - width
            y: parent.height - height
            width: 20
            height: 20
            radius: 10
            color: Theme.colors.slot130
            Rectangle {
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                color: Theme.colors.slot83
                QueltIcon {
                    anchors.centerIn: parent
                    family: "QueltIcons12"
                    codePoint: 0xE854
                    size: 12
                    color: Theme.colors.slot130
                }
            }
        }
    }

    Column {
        id: texts
        anchors.left: avatarBox.right
        anchors.leftMargin: 7
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: badge.visible ? 8 : 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: root.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.titleMedium.font
            color: Theme.texts.titleMedium.color
        }
        Text {
            width: parent.width
            text: root.userId
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }

    Ui.AppNotificationsCount {
        id: badge
        objectName: "accountUnreadBadge"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: root.unreadCount > 0
        text: root.unreadText
    }
}
