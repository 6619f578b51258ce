import QtQuick
import Quelt.Features.Chat.Conversation

// The "digital_person_chat_screen" route: the chat with an AI assistant
// (`userId`, `roomId`). The one-to-one chat, joined by itself when the user
// is only invited, without threads, attachments or mentions; the avatar
// opens the menu (View profile, Mute, Delete chat) and the assistant's quota
// lies under the bar.
DirectChatScreen {
    id: screen
    objectName: "digitalPersonChatScreen"
    assistantChat: true
    belowBar: Component {
        RoomQuotaBar { conversation: screen.model }
    }
}
