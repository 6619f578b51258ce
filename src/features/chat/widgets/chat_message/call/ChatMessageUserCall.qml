import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Call

// A one-to-one call event: a small bubble naming what happened, with a
// green call icon, or a red one for a rejected call.
Item {
    id: root

    property ChatMessagesListModel listModel: null
    property string itemId
    property bool own: false
    property bool ownOnLeft: false
    // The item above has the same sender.
    property bool joinedAbove: false
    // The item lies in the part of the list that grows upwards.
    property bool upperPart: true
    property date time
    property int status: 1
    property bool showStatus: false
    property bool hasBeenRead: false

    readonly property var facts: UserCallRules.facts(listModel, itemId)
    readonly property string eventType: facts.type !== undefined ? facts.type : ""
    readonly property string message: {
        if (eventType === "m.call.invite") {
            if (facts.video)
                return own ? Texts.call_user_message_started_video : Texts.call_user_message_invite_video
            return own ? Texts.call_user_message_started_voice : Texts.call_user_message_invite_voice
        }
        if (eventType === "m.call.hangup")
            return Texts.call_user_message_ended
        return Texts.call_user_message_rejected
    }
    readonly property color iconColor: UserCallRules.iconColor(eventType)
    readonly property real topGap: joinedAbove && !upperPart ? 0 : 4
    readonly property real bottomGap: joinedAbove && upperPart ? 0 : 4
    readonly property bool atLeft: !own || ownOnLeft

    width: parent ? parent.width : 0
    implicitHeight: topGap + bubble.height + bottomGap

    BubbleBox {
        id: bubble
        objectName: "userCallBubble"
        y: root.topGap
        x: root.atLeft ? 12 : root.width - 12 - width
        width: Math.min(Math.max(text.implicitWidth, infoRow.implicitWidth) + 24, root.width - 24 - 44)
        height: text.implicitHeight + infoRow.implicitHeight + 4 + 20
        fill: root.own ? Theme.colors.slot12 : Theme.colors.slot11
        readonly property real sharp: root.joinedAbove ? 16 : 8
        radii: [16, 16, root.atLeft ? sharp : 16, root.atLeft ? 16 : sharp]

        Text {
            id: text
            objectName: "userCallText"
            x: 12
            y: 10
            width: parent.width - 24
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot1
            text: root.message
        }
        Row {
            id: infoRow
            x: 12
            y: text.y + text.implicitHeight + 4
            spacing: 4
            QueltIcon {
                objectName: "userCallIcon"
                anchors.verticalCenter: parent.verticalCenter
                family: "AppIcons16"
                codePoint: root.own ? 0xE915 : 0xE914
                size: 16
                color: root.iconColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot131
                text: Texts.call_user_message_description
            }
            ChatMessageInfoLine {
                anchors.verticalCenter: parent.verticalCenter
                time: root.time
                status: root.status
                showStatus: root.own && root.showStatus
                hasBeenRead: root.hasBeenRead
            }
        }
    }
}
