import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Chat.Message

// A 72 px strip under the app bar showing one message: the sender's avatar,
// name and time, and one line of the message. Taps reach `tapped` only when
// `tappable` is set.
Item {
    id: root

    property string senderName
    property string avatarUrl
    property date time
    property string body
    property bool tappable: false

    signal tapped()

    width: parent ? parent.width : 0
    implicitHeight: 72
    height: 72

    Rectangle { anchors.fill: parent; color: Theme.colors.slot4 }

    Ui.ChatItemAvatar {
        id: avatar
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 40; height: 40; size: 40
        url: root.avatarUrl
        name: root.senderName
        isAuthorized: true
    }
    Column {
        x: avatar.x + avatar.width + 12
        width: root.width - x - 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Item {
            width: parent.width
            height: name.implicitHeight
            Text {
                id: name
                objectName: "stripSender"
                width: parent.width - stamp.implicitWidth - 8
                text: root.senderName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot1
            }
            Text {
                id: stamp
                anchors.right: parent.right
                objectName: "stripTime"
                text: isNaN(root.time.getTime()) ? "" : ChatMessageDateFormat.time(root.time)
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot131
            }
        }
        Text {
            objectName: "stripBody"
            width: parent.width
            text: root.body
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
    }
    MouseArea {
        objectName: "stripTapArea"
        anchors.fill: parent
        enabled: root.tappable
        cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }
}
