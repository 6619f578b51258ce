import QtQuick
import Quelt.Features.Chat.Conversation

// The pinned-messages strip under a conversation's app bar, while the room
// has pins.
Item {
    id: strip
    required property ConversationModel model
    readonly property bool shown: model.roomKnown && model.pinnedIds.length > 0
    implicitHeight: shown ? 44 : 0
    width: parent ? parent.width : 0
    height: implicitHeight
}
