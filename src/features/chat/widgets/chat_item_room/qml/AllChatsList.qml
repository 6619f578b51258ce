import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Navigation.Routes
import Quelt.Ui.Popups
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.ItemRoom

// The chat list of the chats column: one row per chat, always draggable.
// A tap opens the chat; the row menu mutes, unmutes or deletes it (after a
// confirmation; deleting the open chat closes its conversation).
ListView {
    id: list

    // Null: the rows find their services above the view.
    property ChatRoomItemsModel rows: ownRows
    // The open deletion confirmation, if any.
    property var confirmation: null

    objectName: "allChatsList"
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    flickableDirection: Flickable.VerticalFlick
    interactive: true
    model: list.rows
    reuseItems: true

    ChatRoomItemsModel { id: ownRows }

    delegate: ChatRoomItem {
        id: item
        required property var model
        readonly property bool isDirect: model.isDirect

        width: ListView.view.width
        roomId: model.roomId
        name: model.name
        avatarUrl: model.avatarUrl
        avatarColorKey: model.avatarColorKey
        author: model.author
        message: model.message
        status: model.status
        time: model.time
        unreadText: model.unreadText
        isMuted: model.isMuted
        hasMention: model.hasMention
        selected: model.selected
        hasActions: model.hasActions
        onTapped: list.rows.open(item.roomId)
        onMuteRequested: list.rows.toggleMute(item.roomId)
        onDeleteRequested: list.askToDelete(item.roomId, item.name, item.isDirect, item.avatarUrl)
    }

    function askToDelete(roomId, name, isDirect, avatarUrl) {
        list.forceActiveFocus()
        list.confirmation = Popups.showAlertBottom(list, confirmationBody, {
            popup: true, cancelTitle: Texts.cancel,
            childProperties: { name: name, isDirect: isDirect, avatarUrl: avatarUrl,
                               onConfirm: () => list.confirmDelete(roomId) }
        })
    }

    function confirmDelete(roomId) {
        const wasOpen = list.rows.leave(roomId)
        if (wasOpen) {
            const facade = AppNavigation.of(list)
            if (facade && facade.maybePopChats)
                facade.maybePopChats()
        }
        const navigator = Popups.appNavigator(list)
        if (list.confirmation && navigator)
            navigator.removeRoute(list.confirmation)
        list.confirmation = null
    }

    Component {
        id: confirmationBody
        LeaveRoomAttention {
            objectName: "leaveConfirmation"
            property var onConfirm: null
            onConfirmed: if (onConfirm) onConfirm()
        }
    }
}
