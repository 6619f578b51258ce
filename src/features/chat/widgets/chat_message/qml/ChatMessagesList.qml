import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Attachment
import Quelt.Features.Chat.Message.Call
import Quelt.Features.Chat.Message.Wallet
import Quelt.Core.Wm

// The conversation's messages around the list centre, newest at the bottom.
// One ListView laid out bottom to top over the list model: row 0 is the
// newest item, the bottom part (after a jump) comes first, then history.
Item {
    id: root

    // The view model's side; when given it supplies the items and states.
    property ChatMessagesListBinding binding: null
    property ChatMessagesListModel listModel: binding ? binding.listModel : null
    property QtObject jumpNotifier: null
    property bool showsAvatars: false
    property bool showSenderName: false
    property bool showStatus: true
    // "none", "prev", "next" or "all".
    property string loadState: binding ? binding.loadState : "none"
    property bool allMessagesLoaded: binding ? binding.allMessagesLoaded : false
    property bool hasItems: binding ? binding.hasItems : listModel !== null
    property bool showGoEnd: binding ? binding.showGoEnd : false
    readonly property bool wide: width > 980
    readonly property alias scroll: scrollHelper
    readonly property alias listView: list

    signal goEndPressed()
    // Laid over each message row when given (the pin list's go buttons);
    // it sees `listRow` and the row's `messageView`.
    property Component rowOverlay: null
    // What the conversation allows, for the message menu (see
    // ChatMessagesListModel.menuEntries).
    property var menuOptions: ({})
    // Runs the menu's entries; without it the overlay only closes.
    property ChatMessageActions actions: null
    // Whether a right click opens the message menu.
    property bool offersMenu: true
    // The account's reaction catalogue for the overlay's quick row and
    // reaction search (a ReactionsPickerModel); without one the quick row
    // shows `quickReactions`, most recent first.
    property QtObject reactionsPicker: reactionsProvider.viewModel
    property var quickReactions: []
    // What the overlay blurs: the conversation with its opaque background
    // (the list, which has none, by default).
    property Item overlayBlurSource: root
    // A right click on a message whose menu has entries (the overlay opens).
    signal menuRequested(string eventId, var entries, bool reactions, real x, real y)
    // The overlay is shown or gone: the conversation stops its scrolling.
    signal overlayShown(bool shown)
    // The more-reactions button of the overlay.
    signal reactionSearchRequested(string itemId)
    // A quick reaction was picked (the conversation keeps it as recent).
    signal reactionPicked(string key)
    // A tap on a sender line: the conversation opens that member.
    signal senderTapped(string userId)
    // The room shown; quoted messages missing from the list are looked up
    // in it (the list model's room when not given).
    property string roomId
    // A tap on a thread summary: the conversation opens that thread.
    signal threadOpenRequested(string eventId)
    // A tap on a quoted message: the list goes to it and highlights it.
    signal replyJumpRequested(string eventId)
    function jumpTo(eventId) {
        if (root.jumpNotifier)
            root.jumpNotifier.value = eventId
        if (root.binding)
            root.binding.goToEvent(eventId)
        root.replyJumpRequested(eventId)
    }

    // Each bubble takes its message item from the slot it is made in, as
    // it is made (see ChatMessageItem).
    // Text messages draw in the text bubbles; their links, pictures and
    // mentions reach the signed-in scope through one environment per list.
    ViewModelProvider { id: textEnvironment; name: "message_text_environment" }
    ViewModelProvider { id: reactionsProvider; name: "message_reactions" }
    // Reactions under messages toggle the user's reaction where the
    // conversation allows reactions.
    readonly property bool reactionsEnabled: actions !== null && menuOptions.canReact === true
    Component {
        id: textBubble
        ChatMessageBubble { message: parent ? parent.message : null; environment: textEnvironment.viewModel }
    }
    // The user's pending messages, from queued to sent.
    Component {
        id: pendingBubble
        ChatMessageProcessingBubble { message: parent ? parent.message : null; environment: textEnvironment.viewModel }
    }
    // The room's name, for the names the media preview suggests.
    property string roomName
    Component {
        id: imageBubble
        ChatMessageImageBubble { message: parent ? parent.message : null; roomName: root.roomName }
    }
    Component {
        id: fileBubble
        ChatMessageFileBubble { message: parent ? parent.message : null }
    }
    Component {
        id: nftBubble
        ChatMessageWalletNftBubble { message: parent ? parent.message : null; environment: textEnvironment.viewModel }
    }
    // The content bubble of a row by its model's bubbleKind.
    function bubbleFor(bubbleKind) {
        switch (bubbleKind) {
        case "text": return textBubble
        case "pending": return pendingBubble
        case "image": return imageBubble
        case "file": return fileBubble
        case "nft": return nftBubble
        }
        return null
    }
    // One empty list for every row without reactions.
    readonly property var noReactions: []

    // At most one overlay at a time.
    property Item openOverlay: null
    readonly property bool overlayOpen: openOverlay !== null

    // Where the keyboard was when the overlay opened (the composer, mostly):
    // it goes back there when the overlay closes.
    property Item focusBeforeOverlay: null

    function closeOverlay() {
        if (!openOverlay)
            return
        const overlay = openOverlay
        openOverlay = null
        const back = focusBeforeOverlay
        focusBeforeOverlay = null
        overlay.destroy()
        if (back && back.visible)
            back.forceActiveFocus()
        root.overlayShown(false)
    }
    function showOverlay(itemId, messageItem, entries, reactions, x, y, copy) {
        closeOverlay()
        const before = root.Window.activeFocusItem
        root.forceActiveFocus()
        const layer = root.Window.contentItem
        const tap = messageItem.mapToItem(layer, x, y)
        const properties = {
            entries: entries,
            hasReactions: reactions,
            blurSource: root.overlayBlurSource,
            messageItem: messageItem,
            messageCopy: copy,
            tapX: tap.x,
            tapY: tap.y,
            picker: root.reactionsPicker,
            itemId: itemId
        }
        if (!root.reactionsPicker)
            properties.quickReactions = root.quickReactions
        const overlay = overlayComponent.createObject(layer, properties)
        openOverlay = overlay
        focusBeforeOverlay = before
        root.overlayShown(true)
        overlay.forceActiveFocus()
    }
    Component.onDestruction: {
        focusBeforeOverlay = null
        closeOverlay()
    }

    Component {
        id: overlayComponent
        ChatMessageOverlayPopUp {
            id: overlay
            property string itemId
            z: 1000
            onCloseRequested: root.closeOverlay()
            onEntryChosen: function(entry) {
                const id = itemId
                // Resend and Remove act first; every other entry closes first.
                if (entry === "Resend" || entry === "Remove") {
                    if (root.actions) root.actions.run(id, entry)
                    root.closeOverlay()
                } else {
                    root.closeOverlay()
                    if (root.actions) root.actions.run(id, entry)
                }
            }
            onReactionChosen: function(key) {
                const id = itemId
                root.reactionPicked(key)
                if (root.actions) root.actions.react(id, key)
                root.closeOverlay()
            }
            onSearchRequested: root.reactionSearchRequested(itemId)
        }
    }
    // Every laid-out item reports its height by item id.
    signal heightMeasured(string itemId, real height)

    ChatMessagesListScroll {
        id: scrollHelper
        view: list
        centreRow: root.listModel ? root.listModel.centreRow : 0
    }
    Binding {
        when: root.binding !== null
        target: root.binding
        property: "scroll"
        value: scrollHelper
    }
    onGoEndPressed: if (binding) binding.pressGoEnd()
    onHeightMeasured: function(itemId, height) { if (binding) binding.reportHeight(itemId, height) }

    Connections {
        target: root.listModel
        function onItemsAboutToChange() { scrollHelper.holdCentre() }
        function onItemsChanged() { scrollHelper.restoreCentre() }
        // Why a file did not open shows in its message's bubble (one
        // listener for the list rather than one in every row).
        function onFileOpenFinished(itemId, outcome, error) {
            const row = list.itemAtIndex(root.listModel.rowOfItem(itemId))
            if (!row || !row.item || row.item.fileNotice === undefined)
                return
            row.item.fileNotice = outcome === "failed" ? Texts.chat_file_open_failed
                                : (outcome === "refused" ? Texts.chat_file_open_refused : "")
        }
    }

    // A row of the list with what the list model gives it.
    component ListRow: Item {
    required property int index
    required property string kind
    required property string itemId
    required property string eventId
    required property string senderId
    required property bool isOther
    required property string body
    required property var time
    required property bool isEdited
    required property int status
    required property bool sameSenderAbove
    required property bool sameSenderBelow
    required property bool hasBeenRead
    required property string senderName
    required property string avatarUrl
    required property bool isPinned
    required property var content
    required property var pending
    required property string transactionId
    required property string bubbleKind
    required property bool hasThread
    }
    // The views of the list's rows, one component of each for the list.
    function rowView(kind) {
        switch (kind) {
        case "title": return titleView
        case "system": return systemView
        case "groupCall": return groupCallView
        case "userCall": return userCallView
        }
        return messageView
    }
    Component {
        id: groupCallView
        ChatMessageGroupCall {
            required property ListRow row
            objectName: "groupCall_" + row.eventId
            listModel: root.listModel
            itemId: row.itemId
            ownOnLeft: root.wide
            time: row.time
            status: row.status
            showStatus: root.showStatus
            hasBeenRead: row.hasBeenRead
            avatarUrl: row.avatarUrl
            onSenderTapped: function(userId) { root.senderTapped(userId) }
        }
    }
    Component {
        id: userCallView
        ChatMessageUserCall {
            required property ListRow row
            objectName: "userCall_" + row.eventId
            listModel: root.listModel
            itemId: row.itemId
            own: !row.isOther
            ownOnLeft: root.wide
            joinedAbove: row.sameSenderAbove
            upperPart: row.index >= (root.listModel ? root.listModel.centreRow : 0)
            time: row.time
            status: row.status
            showStatus: root.showStatus
            hasBeenRead: row.hasBeenRead
        }
    }

    Component {
        id: titleView
        ChatMessageTitleDate { required property ListRow row; title: row.body }
    }
    Component {
        id: systemView
        ChatMessageSystem { required property ListRow row; text: row.body }
    }
    // The copy of a message drawn inside its overlay: the same view with
    // the same inputs as the message item it copies (the overlay's
    // `message`), which opens no menu of its own.
    Component {
        id: messageCopy
        ChatMessageItem {
            readonly property Item original: parent ? parent.message : null
            objectName: "messageCopy_" + (original ? original.eventId : "")
            eventId: original ? original.eventId : ""
            isOther: original ? original.isOther : true
            wide: original ? original.wide : false
            sameSenderAbove: original ? original.sameSenderAbove : false
            sameSenderBelow: original ? original.sameSenderBelow : false
            showsAvatars: original ? original.showsAvatars : false
            firstOfRun: original ? original.firstOfRun : false
            senderId: original ? original.senderId : ""
            senderName: original ? original.senderName : ""
            avatarUrl: original ? original.avatarUrl : ""
            body: original ? original.body : ""
            time: original ? original.time : new Date(NaN)
            isEdited: original ? original.isEdited : false
            status: original ? original.status : 1
            showStatus: original ? original.showStatus : true
            hasBeenRead: original ? original.hasBeenRead : false
            isPinned: original ? original.isPinned : false
            content: original ? original.content : ({})
            transactionId: original ? original.transactionId : ""
            bubble: original ? original.bubble : null
            pending: original ? original.pending : ({})
            itemId: original ? original.itemId : ""
            listModel: root.listModel
            roomId: root.roomId
            reactionChips: original ? original.reactionChips : root.noReactions
            menuDisabled: true
        }
    }
    Component {
        id: messageView
        ChatMessageItem {
            id: messageItem
            required property ListRow row
            objectName: "message_" + row.eventId
            // The item's own reactions and thread replies, loaded once
            // for each message it shows (the list's cache answers a
            // message shown again).
            property QtObject relations: null
            property string relationsOf
            function attach() {
                const id = root.binding && row.kind === "message" ? row.itemId : ""
                if (id === relationsOf)
                    return
                // Released through the binding, which made it: the script
                // engine cannot call the object's own deleteLater here.
                if (relations && root.binding)
                    root.binding.itemReleased(relations)
                relations = id.length > 0 ? root.binding.itemCreated(id, messageItem) : null
                relationsOf = id
            }
            Component.onCompleted: attach()
            // Reused for another row: that row's relations, and no
            // highlight, notice or state left from the message shown
            // before.
            function reuse() {
                attach()
                fileNotice = ""
                restart()
            }
            // An item that leaves the list closes its overlay.
            function leaveList() {
                if (root.openOverlay && root.openOverlay.itemId === row.itemId)
                    root.closeOverlay()
            }
            onSenderTapped: function(userId) { root.senderTapped(userId) }
            reactionChips: relations && relations.reactionCount > 0
                           ? ChatMessageReactionChips.of(relations, root.listModel) : root.noReactions
            reactionsEnabled: root.reactionsEnabled
            onReactionTapped: function(key) { if (root.actions) root.actions.react(row.itemId, key) }
            Component.onDestruction: leaveList()
            eventId: row.eventId
            jumpNotifier: root.jumpNotifier
            isOther: row.isOther
            wide: root.wide
            sameSenderAbove: row.sameSenderAbove
            sameSenderBelow: row.sameSenderBelow
            showsAvatars: root.showsAvatars
            firstOfRun: root.showSenderName && !row.sameSenderAbove
            senderId: row.senderId
            senderName: row.senderName
            avatarUrl: row.avatarUrl
            body: row.body
            time: row.time
            isEdited: row.isEdited
            status: row.status
            showStatus: root.showStatus
            hasBeenRead: row.hasBeenRead
            isPinned: row.isPinned
            content: row.content
            transactionId: row.transactionId
            bubble: root.bubbleFor(row.bubbleKind)
            pending: row.pending
            itemId: row.itemId
            listModel: root.listModel
            roomId: root.roomId
            // A pending message offers nothing until its echo arrives or
            // the server refused it.
            menuDisabled: row.kind === "pending" && !(row.pending && (row.pending.complete === true || row.pending.failed === true))
            replyPreview: row.kind === "message" ? replyPart : null
            // The summary of the thread started on this message:
            // what the list gave, then what the item loaded.
            // Asked of the list only for a message with replies
            // (given by the list or loaded by the item); read again
            // when the row's message or its read marks change.
            readonly property var threadInfo: (row.hasThread || (relations !== null && relations.threadCount > 0))
                && root.listModel ? (row.content, row.pending, row.hasBeenRead,
                                     root.listModel.threadSummary(row.index, relations))
                                  : null
            threadSummary: threadInfo && threadInfo.count !== undefined ? threadPart : null
            onReplyTapped: function(eventId) { root.jumpTo(eventId) }
            onFileOpenRequested: {
                fileNotice = ""
                if (root.listModel)
                    root.listModel.openPendingFile(row.itemId)
            }
            Component {
                id: replyPart
                ChatMessageReply {
                    listModel: root.listModel
                    roomId: root.roomId
                    replyEventId: MessageBubbleRules.replyEventId(row.content,
                                                                  !row.isOther && !MessageBubbleRules.isMarkdown(row.content))
                    replyingSenderId: row.senderId
                    canJump: true
                    onJumpRequested: function(eventId) { root.jumpTo(eventId) }
                }
            }
            Component {
                id: threadPart
                ChatMessageThread {
                    info: messageItem.threadInfo
                    ownBubble: !row.isOther
                    // Only where the conversation has threads to open.
                    canOpen: root.menuOptions.canThread === true
                    onOpenRequested: root.threadOpenRequested(row.eventId)
                }
            }
            onMenuRequested: function(x, y) {
                // A list whose messages cannot be acted on (the thread list)
                // offers no menu whose entries would do nothing.
                if (!root.offersMenu)
                    return
                const options = Object.assign({}, root.menuOptions, {
                    hasLoadedReactions: relations !== null && relations.reactionCount > 0,
                    hasLoadedThreadEvents: relations !== null && relations.threadCount > 0
                })
                const entries = root.listModel.menuEntries(row.index, options)
                if (entries.length === 0)
                    return
                const reactions = root.listModel.menuOffersReactions(row.index, options)
                root.showOverlay(row.itemId, messageItem, entries, reactions, x, y, messageCopy)
                root.menuRequested(row.eventId, entries, reactions, x, y)
            }
        }
    }

    ListView {
        id: list
        objectName: "messagesListView"
        anchors.fill: parent
        anchors.bottomMargin: 12
        visible: root.hasItems && !emptyView.visible
        verticalLayoutDirection: ListView.BottomToTop
        model: root.listModel
        cacheBuffer: 2000
        boundsBehavior: Flickable.StopAtBounds
        // The conversation holds still while a message overlay is open.
        interactive: !root.overlayOpen
        clip: true
        // Rows leaving the view are kept and filled with the rows coming in
        // instead of being made anew: each row decides again, when reused,
        // what it decided when it was made (see onReused below).
        reuseItems: true
        onContentYChanged: scrollHelper.update()
        onHeightChanged: scrollHelper.update()
        onContentHeightChanged: scrollHelper.update()

        delegate: ListRow {
            id: row
            width: ListView.view.width
            // The newest message grows in once, over 300 ms; decided when
            // the row is created, so rebuilds never replay it.
            property real grow: 1
            height: item ? item.implicitHeight * grow : 0
            clip: grow < 1
            function start() {
                if (root.binding && root.binding.growInItemId.length > 0 && root.binding.growInItemId === itemId) {
                    root.binding.markNewEventAnimated()
                    grow = 0
                    growIn.start()
                }
            }
            Component.onCompleted: {
                complete = true
                make()
                start()
            }
            ListView.onPooled: {
                pooled = true
                growIn.stop()
                grow = 1
                if (item && item.leaveList)
                    item.leaveList()
                if (item && item.pool)
                    item.pool()
            }
            ListView.onReused: {
                pooled = false
                make()
                start()
                if (item && item.reuse)
                    item.reuse()
                // The height may be the previous row's: report it anyway.
                if (height > 0 && grow === 1)
                    root.heightMeasured(itemId, height)
            }
            NumberAnimation { id: growIn; target: row; property: "grow"; from: 0; to: 1; duration: 300 }
            onHeightChanged: if (height > 0 && grow === 1) root.heightMeasured(itemId, height)
            // The row's view, made for its kind with the row as it is made
            // (the views are made from the list's components, one of each
            // per list), and made anew when a reused row shows another kind.
            property Item item: null
            property string madeKind
            Loader {
                anchors.fill: parent
                z: 1
                active: root.rowOverlay !== null && row.madeKind === "message" && row.item !== null
                sourceComponent: root.rowOverlay
                readonly property ListRow listRow: row
                readonly property Item messageView: row.item
            }
            // Made once the row has all of its first inputs; a reused row
            // makes its view once it has all of its next ones.
            property bool complete: false
            property bool pooled: false
            function make() {
                const view = kind === "title" || kind === "system" || kind === "groupCall" || kind === "userCall"
                             ? kind : "message"
                if (item && madeKind === view)
                    return
                if (item)
                    item.destroy()
                madeKind = view
                item = root.rowView(view).createObject(row, {row: row})
            }
            onKindChanged: if (complete && !pooled) make()
        }
    }

    // The wheel moves the conversation as far as it was turned: a
    // Flickable answers each wheel event with a flick of its own that it
    // then slows down, so quick turns in a long room came to rest short of
    // the oldest message and never reached the edge that pages in more.
    MouseArea {
        objectName: "messagesListWheel"
        anchors.fill: list
        acceptedButtons: Qt.NoButton
        enabled: list.visible && list.interactive
        onWheel: function(wheel) {
            const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y
            if (dy === 0) {
                wheel.accepted = false
                return
            }
            list.cancelFlick()
            const top = list.originY
            const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
            list.contentY = Math.max(top, Math.min(bottom, list.contentY - dy))
            wheel.accepted = true
        }
    }

    Text {
        objectName: "historyLoading"
        visible: !root.hasItems || root.loadState === "prev" || root.loadState === "all"
        anchors.horizontalCenter: parent.horizontalCenter
        y: !root.hasItems || root.loadState === "all" ? (root.height - height) / 2 : 12
        text: Texts.chat_history_loading
        textFormat: Text.PlainText
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }

    Column {
        id: emptyView
        objectName: "emptyView"
        anchors.centerIn: parent
        spacing: 8
        visible: root.hasItems && root.allMessagesLoaded && list.count === 0
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.chats_with_title
            textFormat: Text.PlainText
            font: Theme.texts.titleMedium.font
            color: Theme.colors.slot1
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.chats_with_message
            textFormat: Text.PlainText
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
    }

    Rectangle {
        objectName: "goEnd"
        visible: root.showGoEnd
        width: 40; height: 40; radius: 20
        anchors.right: parent.right; anchors.rightMargin: 16
        anchors.bottom: parent.bottom; anchors.bottomMargin: 12
        color: Theme.colors.slot21
        QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 59504; size: 24 }
        TapHandler { onTapped: root.goEndPressed() }
    }
}
