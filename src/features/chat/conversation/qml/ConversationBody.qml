import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Message.Info
import Quelt.Ui.Popups
import Quelt.Features.Chat.Composer
import Quelt.Features.Chat.DragDrop
import Quelt.Features.Chat.Conversation
import Quelt.Navigation.Routes

// The conversation under its app bar: the loading or "Room not found" view
// until the timeline is open, then the message list over the composer (or
// only the bottom space when the user may not write). Files dropped on it
// go to the composer while it is shown.
Item {
    id: body

    required property ConversationModel model
    // Space kept free under the app bar.
    property real topInset: 48
    readonly property bool live: model.phase === "live"
    // False keeps the composer away whatever the room allows (a read-only
    // chat, a blocked partner); `composerReplacement` then takes its place.
    property bool writable: true
    property Component composerReplacement: null
    // Messages offer "Reply in thread" (the model's threadRequested).
    property bool threadsEnabled: false
    readonly property bool composerShown: live && model.canSend && writable
    // Files dropped on the conversation go to the composer.
    readonly property bool dropsAccepted: composerShown && model.attachmentsEnabled
    readonly property alias messagesList: list

    // Sending to a member runs its popups over this view.
    Connections {
        target: body.model
        function onSendMoneyRequested() { body.model.sendMoney(body) }
        function onDonateRequested(eventId, senderId) { body.model.donate(body, eventId, senderId) }
    }

    ChatDragDropAttach {
        id: drop
        anchors.fill: parent
        disabled: !body.dropsAccepted
        onDropped: uris => { if (host.widgetModel) host.attachDroppedFiles(uris) }

        Rectangle {
            anchors.fill: parent
            color: Theme.colors.bgPage
        }

        Text {
            textFormat: Text.PlainText
            objectName: "conversationLoading"
            anchors.centerIn: parent
            visible: !body.live && body.model.phase !== "notFound"
            text: Texts.chat_history_loading
            color: Theme.colors.slot1
        }
        RoomNotFound {
            anchors.centerIn: parent
            visible: body.model.phase === "notFound"
        }

        ChatMessagesList {
            id: list
            objectName: "conversationMessages"
            visible: body.live
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: body.topInset
            anchors.bottom: composerSlot.top
            binding: body.live ? body.model.binding : null
            actions: body.model.actions
            showsAvatars: !body.model.savedMessages
            showSenderName: !body.model.savedMessages
            showStatus: !body.model.savedMessages
            menuOptions: ({ canReply: body.model.canSend, canTogglePin: body.model.canPin,
                            canReact: body.model.canReact, canRedact: body.model.canRedactOwn,
                            canRedactOthers: body.model.canRedactOthers,
                            canDonate: body.model.walletSendEnabled, canThread: body.threadsEnabled })
        }

        Item {
            id: composerSlot
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: body.composerShown && composerLoader.item ? composerLoader.item.implicitHeight + 16
                    : (replacementLoader.item ? replacementLoader.item.implicitHeight + 16 : 0)
            MessageInputWidgetWrapper {
                id: host
                roomId: body.model.roomId
                environment: body.composerShown ? inputEnvironment.viewModel : null
                controller: body.composerShown ? body.model.composer : null
                arrowUpHandler: () => body.model.arrowUp()
                arrowDownHandler: () => body.model.arrowDown()
            }
            ViewModelProvider { id: inputEnvironment; name: "message_input_environment" }
            Loader {
                id: composerLoader
                objectName: "conversationComposer"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                active: body.composerShown && host.widgetModel !== null
                sourceComponent: MessageInput { viewModel: host.widgetModel }
            }
            Loader {
                id: replacementLoader
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                active: body.live && !body.writable && body.composerReplacement !== null
                sourceComponent: body.composerReplacement
            }
        }
    }

    // Messages pinned or unpinned from the message menu.
    Connections {
        target: body.model.actions
        function onPinConfirmationRequested(itemId, unpin) {
            confirm.ask(unpin ? Texts.chat_pin_action_unpin_title : Texts.chat_pin_action_pin_title,
                        unpin ? Texts.chat_pin_action_unpin_description : Texts.chat_pin_action_pin_description,
                        unpin ? Texts.chat_pin_action_unpin_title : Texts.chat_pin_action_pin_title,
                        () => body.model.actions.togglePin(itemId))
        }
        function onDeleteConfirmationRequested(itemId) {
            confirm.ask(Texts.chat_delete_message_title, Texts.chat_delete_message_description, Texts.delete_,
                        () => body.model.actions.deleteMessage(itemId))
        }
        // "Save as..." from the message menu: written, or why not.
        function onSaved(message) { body.notify(message) }
        function onSaveFailed(message) { body.notify(message) }
    }
    Connections {
        target: body.model.list
        function onMessagePinned() { body.notify(Texts.chat_pin_snack_message) }
        function onMessageUnpinned() { body.notify(Texts.chat_unpin_snack_message) }
        function onActionFailed(failure) { body.notify("The message could not be changed") }
    }

    // A message's information, over the whole window until its back button;
    // its forwarding.
    Connections {
        target: body.model
        function onRoomKeyNotShared(names) { body.notify(Texts.chat_room_key_not_shared(names)) }
        function onInformationRequested(itemId) {
            infoLoader.itemId = itemId
            infoLoader.active = true
        }
        // "Send to" for the message, as a popup over the conversation.
        function onForwardRequested(roomId, eventId) {
            const facade = AppNavigation.of(body)
            if (facade)
                facade.pushNamed("forward_screen", { roomId: roomId, eventId: eventId })
        }
    }
    Loader {
        id: infoLoader
        property string itemId
        active: false
        parent: body.Window.contentItem ? body.Window.contentItem : body
        anchors.fill: parent
        z: 110
        sourceComponent: SnackBarScope {
            ChatMessageInfoScreen {
                anchors.fill: parent
                binding: body.model.binding
                itemId: infoLoader.itemId
                onBackPressed: infoLoader.active = false
            }
        }
    }

    // Over the whole window, so nothing else takes a tap while it asks.
    ConfirmSheet {
        id: confirm
        parent: body.Window.contentItem ? body.Window.contentItem : body
        anchors.fill: parent
    }
    readonly property alias confirmSheet: confirm

    // Short notices at the bottom ("Message unpinned", failures).
    function notify(text) {
        noticeText.text = text
        notice.visible = true
        noticeTimer.restart()
    }
    Rectangle {
        id: notice
        objectName: "conversationNotice"
        visible: false
        z: 120
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        // A long notice wraps within the conversation and stays longer.
        width: Math.min(noticeText.implicitWidth, parent.width - 64) + 32
        height: Math.max(40, noticeText.height + 20)
        radius: 12
        color: Theme.colors.slot1
        Text {
            textFormat: Text.PlainText
            id: noticeText
            objectName: "conversationNoticeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, notice.parent.width - 64)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.bgPage
            font.pixelSize: 14
        }
        Timer { id: noticeTimer; interval: noticeText.text.length > 80 ? 8000 : 3000; onTriggered: notice.visible = false }
    }
}
