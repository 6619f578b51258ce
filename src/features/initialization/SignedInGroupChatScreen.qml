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
    // Redrawn when either call manager notifies: the room's call state is
    // read again then.
    property int callRevision: 0
    // No second call beside a live one-to-one call, and no second group
    // call where one runs already (its band offers to join it).
    groupCallsAvailable: {
        callRevision
        if (groupCalls.manager === null || !groupCalls.manager.groupCallsEnabled)
            return false
        if (userCalls.manager !== null && userCalls.manager.callExists)
            return false
        const roomId = group.model.roomId
        return !(roomId.length > 0 && groupCalls.manager.roomCall(roomId).callId !== undefined)
    }
    Connections {
        target: groupCalls.manager
        function onChanged() { group.callRevision++ }
    }
    Connections {
        target: userCalls.manager
        function onChanged() { group.callRevision++ }
    }
    UserCalls { id: userCalls }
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
