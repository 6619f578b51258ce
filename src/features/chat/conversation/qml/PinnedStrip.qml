import QtQuick
import Quelt.Features.Chat.Pinned
import Quelt.Features.Chat.Conversation

// The pinned-messages strip under a conversation's app bar, while the room
// has pins. Its list opens over the conversation (`listHost`).
Item {
    id: strip
    required property ConversationModel model
    property Item listHost: null
    property var confirm: (title, description, actionTitle, onYes) => onYes()
    property var notice: text => {}
    readonly property bool shown: model.roomKnown && model.pinnedIds.length > 0
    readonly property alias pins: pinsModel
    implicitHeight: shown ? 44 : 0
    width: parent ? parent.width : 0
    height: implicitHeight

    PinnedMessagesModel {
        id: pinsModel
        handle: strip.model.pinnedSource
        pinnedIds: strip.model.pinnedIds
        canModify: strip.model.canPin
        onGoToEvent: eventId => strip.model.jumpToEvent(eventId)
        onUnpinFailed: strip.notice("The pinned messages could not be changed")
    }
    Connections {
        target: strip.model
        function onPinnedEventsChanged() { pinsModel.refresh() }
    }

    PinnedMessagesBar {
        anchors.fill: parent
        visible: strip.shown
        model: pinsModel
        confirm: strip.confirm
        onListRequested: {
            if (strip.listHost && !listLoader.item)
                listLoader.active = true
        }
    }

    Loader {
        id: listLoader
        active: false
        parent: strip.listHost
        anchors.fill: parent
        z: 90
        sourceComponent: PinnedMessagesList {
            id: pinList
            model: pinsModel
            ownUserId: strip.model.userId
            // Asked over the list itself.
            confirm: (title, description, actionTitle, onYes) => listConfirm.ask(title, description, actionTitle, onYes)
            ConfirmSheet { id: listConfirm; anchors.fill: parent }
            onCloseRequested: listLoader.active = false
            onGoToEvent: eventId => strip.model.jumpToEvent(eventId)
            onNotice: text => strip.notice(text)
            messages: pinMessages.messages
            PinListMessages {
                id: pinMessages
                pins: pinsModel
                hidden: pinList.removed
                userId: strip.model.userId
            }
        }
    }
}
