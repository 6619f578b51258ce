import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Conversation

// One thread in the chat layout's side pane: "Thread" with the number of
// its messages (or who is typing in the room), the root message under the
// bar (a tap takes the list to the start of the thread), the thread's
// messages and a composer that writes into the thread.
Item {
    id: view
    objectName: "threadView"

    // The conversation whose message asked for the thread, or the room's
    // thread list.
    property QtObject source: null
    // Without a source: the thread named by its room and events' ids.
    property string roomId
    property string threadEventId
    property string displayEventId
    // Group threads say that we type; direct threads do not.
    property bool sendsTyping: true
    // A direct chat's partner ("Unblock" while blocked), or null.
    property DirectChatModel partner: null
    property bool readonly: false
    readonly property alias thread: thread
    readonly property alias model: conversation

    ConversationModel {
        id: conversation
    }
    ThreadModel {
        id: thread
    }

    function subtitle() {
        if (conversation.typingName.length > 0)
            return conversation.typingOthers > 0
                    ? Texts.tr.chat_typing_more(conversation.typingName, String(conversation.typingOthers))
                    : Texts.tr.chat_typing_user(conversation.typingName)
        if (thread.hasMore)
            return Texts.tr.thread_messages_count_more(thread.eventsCount)
        return Texts.tr.thread_messages_count(thread.eventsCount)
    }

    ConversationBody {
        id: body
        objectName: "threadBody"
        anchors.fill: parent
        model: conversation
        topInset: bar.height
        writable: !view.readonly && !(view.partner && view.partner.blocked)
        composerReplacement: view.partner && !view.readonly ? unblockComponent : null
    }
    Component {
        id: unblockComponent
        Item {
            implicitHeight: 48
            Ui.ButtonPrimary {
                objectName: "threadUnblock"
                anchors.fill: parent
                title: Texts.unblock
                enabled: !view.partner.unblocking
                onPressed: body.confirmSheet.ask(Texts.tr.blocked_users_unblock_user_title(view.partner.partnerName),
                                                 Texts.blocked_users_unblock_user_description, Texts.unblock,
                                                 () => view.partner.unblock())
            }
        }
    }
    ChatAppBar {
        id: bar
        objectName: "threadAppBar"
        blurSource: null
        centreTitle: true
        onBackPressed: {
            const navigator = Nav.Navigation.of(view)
            if (navigator)
                navigator.pop()
        }
        bottomStrip: rootBar
        titleItems: [
            Column {
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    objectName: "threadTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.thread_title
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.colors.slot108
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "threadSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.subtitle()
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.colors.slot9
                }
            }
        ]
    }
    Rectangle {
        id: rootBar
        objectName: "threadRootBar"
        implicitHeight: 52
        width: view.width
        color: Theme.colors.bgPage
        Rectangle { width: 3; height: parent.height - 16; x: 12; y: 8; radius: 1.5; color: Theme.colors.slot1 }
        Column {
            x: 24
            y: 8
            width: parent.width - 36
            Text {
                textFormat: Text.PlainText
                objectName: "threadRootSender"
                width: parent.width
                text: thread.rootSender
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.colors.slot1
            }
            Text {
                textFormat: Text.PlainText
                objectName: "threadRootText"
                width: parent.width
                text: thread.rootText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.colors.slot9
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: thread.goToRoot()
        }
    }

    function start() {
        if (conversation.roomId.length > 0 || thread.conversation)
            return
        conversation.readonly = view.readonly
        conversation.moneyRecipient = view.partner ? view.partner.partnerId : ""
        if (view.source)
            thread.open(conversation, view.source, view.sendsTyping)
        else if (view.roomId.length > 0 && view.threadEventId.length > 0)
            thread.openEvents(conversation, view.roomId, view.displayEventId, view.threadEventId, view.sendsTyping)
    }
    Component.onCompleted: Qt.callLater(start)
    Component.onDestruction: conversation.close()
}
