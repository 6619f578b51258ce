import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Conversation
import Quelt.Features.Chat.Web3

// The assistant's quota as a thin bar across the top of the conversation:
// the share used, no numbers; nothing while the room has no usable quota.
Item {
    id: bar

    property ConversationModel conversation: null
    readonly property bool shown: quota.shown
    readonly property real value: quota.value

    objectName: "roomQuotaBar"
    implicitHeight: 4
    height: shown ? implicitHeight : 0
    visible: shown

    RoomQuotaModel {
        id: quota
        conversation: bar.conversation
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot6
    }
    Rectangle {
        objectName: "roomQuotaBarFill"
        width: bar.width * quota.value
        height: parent.height
        color: Theme.colors.slot32
    }
}
