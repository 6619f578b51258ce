import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Call

// A group-call membership change: the bubble of the call's start with its
// Join or Leave button, or a centred line saying who joined or left.
Item {
    id: root

    property ChatMessagesListModel listModel: null
    property string itemId
    // The list draws own messages on the left in its wide layout.
    property bool ownOnLeft: false
    property date time
    property int status: 1
    property bool showStatus: false
    property bool hasBeenRead: false
    property string avatarUrl
    signal senderTapped(string userId)

    readonly property alias callModel: callModel
    readonly property bool isStart: callModel.type === "start"

    width: parent ? parent.width : 0
    implicitHeight: isStart ? startRow.height + 8 : line.implicitHeight

    GroupCallMessageModel {
        id: callModel
        listModel: root.listModel
        itemId: root.itemId
    }

    ChatMessageSystem {
        id: line
        objectName: "groupCallLine"
        visible: !root.isStart
        width: root.width
        text: {
            const name = callModel.senderName
            if (callModel.type === "leave")
                return callModel.own ? Texts.call_group_message_system_left_you : Texts.call_group_message_system_left(name)
            return callModel.own ? Texts.call_group_message_system_join_you : Texts.call_group_message_system_join(name)
        }
    }

    Row {
        id: startRow
        visible: root.isStart
        y: 4
        spacing: 8
        readonly property bool atLeft: !callModel.own || root.ownOnLeft
        x: atLeft ? 16 : root.width - 16 - width
        layoutDirection: Qt.LeftToRight

        MessageSenderAvatar {
            objectName: "groupCallAvatar"
            visible: !callModel.own || root.ownOnLeft
            anchors.bottom: parent.bottom
            size: 36
            url: root.avatarUrl
            name: callModel.senderName
            colorKey: callModel.senderId
            TapHandler {
                enabled: !callModel.own
                onTapped: root.senderTapped(callModel.senderId)
            }
        }
        BubbleBox {
            id: bubble
            objectName: "groupCallStartBubble"
            readonly property bool sharpLeft: startRow.atLeft
            // 44 px stay free on the far side.
            width: Math.min(Math.max(content.implicitWidth, 240) + 24, root.width - 32 - 44 - 44)
            height: content.implicitHeight + 20
            fill: callModel.own ? Theme.colors.slot12 : Theme.colors.slot11
            radii: [16, 16, sharpLeft ? 8 : 16, sharpLeft ? 16 : 8]

            Column {
                id: content
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 8
                Text {
                    objectName: "groupCallTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot1
                    text: callModel.own ? Texts.call_group_message_started_self
                                        : Texts.call_group_message_started_other(callModel.senderName)
                }
                Rectangle {
                    id: action
                    objectName: "groupCallAction"
                    visible: callModel.showsButton
                    readonly property bool disabled: !callModel.joined && !callModel.canJoin
                    width: parent.width
                    height: 48
                    radius: 12
                    color: disabled ? Theme.colors.slot131 : (callModel.joined ? Theme.colors.slot21 : Theme.colors.slot126)
                    opacity: disabled ? 0.5 : 1
                    Text {
                        objectName: "groupCallActionLabel"
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        font: Theme.texts.bodyLarge.font
                        color: action.disabled ? Theme.colors.slot2 : (callModel.joined ? Theme.colors.slot1 : Theme.colors.slot130)
                        text: callModel.joined ? Texts.leave : Texts.join
                    }
                    TapHandler {
                        enabled: !action.disabled
                        onTapped: callModel.tap()
                    }
                }
                Item {
                    width: parent.width
                    height: info.implicitHeight
                    Text {
                        objectName: "groupCallDescription"
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        font: Theme.texts.bodySmall.font
                        color: Theme.colors.slot131
                        text: Texts.call_user_message_description
                    }
                    ChatMessageInfoLine {
                        id: info
                        anchors.right: parent.right
                        time: root.time
                        status: root.status
                        showStatus: callModel.own && root.showStatus
                        hasBeenRead: root.hasBeenRead
                    }
                }
            }
        }
    }
}
