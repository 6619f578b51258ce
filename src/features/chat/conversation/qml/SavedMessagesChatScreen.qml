import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Conversation

// The "saved_messages_chat_screen" route: the user's own notebook room with
// a centred "Saved Messages" title (or "Waiting to connect..." under it
// while the server is unreachable), the pinned strip, the list and the
// composer. It has no members, typing, calls or menu.
Item {
    id: screen
    objectName: "savedMessagesChatScreen"

    property var routeArguments: ({})
    readonly property alias model: conversation

    ConversationModel {
        id: conversation
        savedMessages: true
    }

    ConversationBody {
        id: savedBody
        anchors.fill: parent
        model: conversation
        topInset: bar.height
    }
    ChatAppBar {
        id: bar
        objectName: "savedMessagesAppBar"
        centreTitle: true
        onBackPressed: {
            const navigator = Nav.Navigation.of(screen)
            if (navigator)
                navigator.pop()
        }
        bottomStrip: pins.shown ? pins : null
        titleItems: [
            Column {
                Text {
                    textFormat: Text.PlainText
                    objectName: "conversationTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.chat_main_saved_messages
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.colors.slot108
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "conversationSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: conversation.serverUnreachable
                    text: Texts.waiting_to_connect
                    font.pixelSize: 13
                    color: Theme.colors.slot9
                }
            }
        ]
    }
    PinnedStrip {
        id: pins
        model: conversation
        visible: shown
        listHost: screen
        confirm: (title, description, actionTitle, onYes) => savedBody.confirmSheet.ask(title, description, actionTitle, onYes)
        notice: text => savedBody.notify(text)
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.roomId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }
    function start() {
        if (conversation.roomId.length > 0)
            return
        const args = argumentsOfRoute()
        const roomId = args.roomId !== undefined ? String(args.roomId) : (typeof args === "string" ? args : "")
        if (roomId !== "")
            conversation.open(roomId)
    }
    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
    Component.onDestruction: conversation.close()
}
