import QtQuick
import Quelt.Features.Chat.Conversation

// A conversation's thread list in its chat layout's side pane: `open()`
// loads the room's threads from the first page and shows the list; a
// chosen thread goes on top of the list, so back returns to it.
Item {
    id: pane
    visible: false

    // The conversation screen's chat layout and model.
    property var layout: null
    property ConversationModel conversation: null
    // Group threads say that we type; direct threads do not.
    property bool sendsTyping: true
    property DirectChatModel partner: null
    property bool readonly: false
    readonly property alias threads: threads

    ThreadListModel {
        id: threads
        onThreadChosen: {
            if (pane.layout)
                pane.layout.pushToSecondary(threadView, false,
                                            { source: threads, sendsTyping: pane.sendsTyping, partner: pane.partner,
                                              readonly: pane.readonly })
        }
    }
    Component {
        id: threadView
        ThreadView {}
    }
    Component {
        id: listView
        ThreadListView {}
    }

    function open() {
        if (!pane.layout || !pane.conversation || !pane.conversation.roomKnown)
            return
        if (!threads.start(pane.conversation.roomId))
            threads.reload()
        pane.layout.pushToSecondary(listView, true, { threads: threads })
    }
}
