import QtQuick
import Quelt.Texts
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Conversation
import Quelt.Features.Call

// A group's conversation as the signed-in scope opens it: the live call
// under its bar, a call to start, its threads, and its title opening the
// group's page.
GroupChatScreen {
    id: group
    belowBar: Component { GroupChatCallSlot {} }
    groupCallsAvailable: groupCalls.manager !== null && groupCalls.manager.groupCallsEnabled
    onGroupCallRequested: (anchor, roomId, title, avatarUrl) => {
        const asked = CallPopups.showGroupStart(anchor, title, avatarUrl)
        if (!asked)
            return
        asked.then(confirmed => {
            if (confirmed === true && groupCalls.manager)
                groupCalls.manager.start(roomId)
        })
    }
    GroupCalls { id: groupCalls }
    menuEntries: model.roomKnown ? [{ key: "threads", text: Texts.thread_room_menu }] : []
    onTitleTapped: roomId => AppNavigation.of(group).pushNamed("room_group_screen", { roomId: roomId })
    onMenuEntryChosen: key => { if (key === "threads") groupThreads.open() }
    RoomThreadsPane {
        id: groupThreads
        layout: group.layout
        conversation: group.model
        readonly: group.model.readonly
    }
}
