import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Layout
import Quelt.Features.Chat.Conversation

// The "user_chat_screen" route: a one-to-one chat in the chat layout. The
// room is joined first when the user is only invited; the bar shows the
// partner's avatar, name, muted mark and "Typing..." or presence; below it
// the list and the composer, or "Unblock" while the partner is blocked, or
// nothing for a read-only chat.
//
// An assistant's chat (`assistantChat`) has no threads, attachments or
// mentions; its menu opens from the partner's avatar, and `belowBar` (the
// assistant's quota, say) lies under the bar.
Item {
    id: screen
    objectName: "directChatScreen"

    property var routeArguments: ({})
    readonly property alias model: conversation
    readonly property alias partner: direct
    readonly property alias chatLayout: layout
    property bool menuOpen: false
    property bool readonly: false
    property bool attachmentsDisabled: false
    property bool botChat: false
    property bool assistantChat: false
    // Drawn under the app bar across the conversation, when set.
    property Component belowBar: null
    // Whether the app bar offers a call with the partner (the signed-in
    // scope sets it where calls can be placed).
    property bool callsAvailable: false

    readonly property var menuEntries: (conversation.roomKnown && !screen.assistantChat ? [{ key: "threads", text: Texts.thread_room_menu }] : []).concat([
        { key: "profile", text: Texts.chat_user_view_profile },
        { key: "mute", text: direct.muted ? Texts.unmute : Texts.mute },
        { key: "delete", text: Texts.chat_user_leave_room }
    ])

    // The partner's profile was found: the scope opens the profile screen.
    signal profileRequested(string userId)
    // The app bar's call button: the scope asks for the kind of call at
    // `anchor` and places it.
    signal callRequested(Item anchor, string roomId, string userId, string name, string avatarUrl)

    DirectChatModel {
        id: direct
        onReadyChanged: if (ready) conversation.open(roomId)
        onProfileOpened: userId => screen.profileRequested(userId)
        onProfileMissing: bodyLoader.item && bodyLoader.item.notify(Texts.chats_search_user_not_found_error)
        onUnblockFailed: bodyLoader.item && bodyLoader.item.notify(Texts.tr.blocked_users_unblock_user_title(screen.partnerLine()))
        onLeft: {
            const navigator = Nav.Navigation.of(screen)
            if (navigator)
                navigator.pop()
        }
    }

    ConversationModel {
        id: conversation
        // A message's "Reply in thread": the thread replaces what the side
        // pane shows.
        onThreadRequested: layout.pushToSecondary(threadView, true,
                                                  { source: conversation, sendsTyping: false, partner: direct,
                                                    readonly: screen.readonly })
    }
    Component {
        id: threadView
        ThreadView {}
    }
    RoomThreadsPane {
        id: threadsPane
        layout: screen.chatLayout
        conversation: screen.model
        sendsTyping: false
        partner: direct
        readonly: screen.readonly
    }
    function openThreads() { threadsPane.open() }

    function partnerLine() { return direct.partnerName }

    function statusLine() {
        if (conversation.serverUnreachable)
            return Texts.waiting_to_connect
        if (direct.partnerTyping)
            return Texts.chat_typing
        switch (direct.presence) {
        case "online": return Texts.user_present_status_online
        case "currentlyActive": return Texts.user_present_status_currentlyActive
        case "offline": return Texts.user_present_status_offline
        }
        return ""
    }

    ChatLayout {
        id: layout
        anchors.fill: parent
        mainView: Component {
            Item {
                id: main
                ConversationBody {
                    id: body
                    objectName: "directChatBody"
                    anchors.fill: parent
                    model: conversation
                    topInset: bar.height
                    writable: !screen.readonly && !direct.blocked
                    composerReplacement: screen.readonly ? null : unblockComponent
                    threadsEnabled: !screen.assistantChat
                    Component.onCompleted: bodyLoader.item = body
                }
                Component {
                    id: unblockComponent
                    Item {
                        implicitHeight: 48
                        Ui.ButtonPrimary {
                            objectName: "directChatUnblock"
                            anchors.fill: parent
                            title: Texts.unblock
                            enabled: !direct.unblocking
                            onPressed: body.confirmSheet.ask(
                                           Texts.tr.blocked_users_unblock_user_title(screen.partnerLine()),
                                           Texts.blocked_users_unblock_user_description,
                                           Texts.unblock,
                                           () => direct.unblock())
                        }
                    }
                }
                ChatAppBar {
                    id: bar
                    objectName: "directChatAppBar"
                    blurSource: null
                    titleTappable: true
                    onTitleTapped: direct.openProfile()
                    onBackPressed: {
                        const navigator = Nav.Navigation.of(screen)
                        if (navigator)
                            navigator.pop()
                    }
                    bottomStrip: pins.shown ? pins : null
                    titleItems: [
                        Row {
                            spacing: 12
                            Ui.ChatItemAvatar {
                                anchors.verticalCenter: parent.verticalCenter
                                objectName: "conversationAvatar"
                                name: direct.partnerTitle
                                colorKey: direct.partnerId
                                url: direct.avatarUrl
                                isAuthorized: true
                                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                                size: 32
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: screen.assistantChat
                                    onClicked: screen.menuOpen = !screen.menuOpen
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Row {
                                    spacing: 2
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "conversationTitle"
                                        text: direct.partnerName
                                        elide: Text.ElideRight
                                        width: Math.min(implicitWidth, Math.max(80, main.width - 200))
                                        font.pixelSize: 17
                                        font.weight: Font.DemiBold
                                        color: Theme.colors.slot108
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "conversationMuted"
                                        visible: direct.muted
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "\u{1F507}"
                                        font.pixelSize: 12
                                    }
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "conversationSubtitle"
                                    text: screen.statusLine()
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.colors.slot9
                                }
                            }
                        }
                    ]
                    actions: [
                        Rectangle {
                            id: callButton
                            objectName: "conversationCallButton"
                            visible: screen.callsAvailable && !screen.assistantChat && !screen.botChat
                                     && !screen.readonly && !direct.blocked && direct.roomId.length > 0
                            width: 40
                            height: 40
                            radius: 20
                            color: callArea.containsMouse ? Theme.colors.slot6 : "transparent"
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                font.family: "AppIcons24"
                                font.pixelSize: 24
                                text: String.fromCodePoint(59782)
                                color: Theme.colors.slot1
                            }
                            MouseArea {
                                id: callArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: screen.callRequested(callButton, direct.roomId, direct.partnerId,
                                                                direct.partnerName, direct.avatarUrl)
                            }
                        },
                        Ui.ButtonMenu {
                            objectName: "conversationMenuButton"
                            visible: !screen.assistantChat
                            onPressed: screen.menuOpen = !screen.menuOpen
                        }
                    ]
                }
                Loader {
                    objectName: "conversationBelowBar"
                    y: bar.height
                    z: 5
                    width: main.width
                    active: screen.belowBar !== null
                    sourceComponent: screen.belowBar
                }
                PinnedStrip {
                    id: pins
                    model: conversation
                    visible: shown
                    listHost: main
                    confirm: (title, description, actionTitle, onYes) => body.confirmSheet.ask(title, description, actionTitle, onYes)
                    notice: text => body.notify(text)
                }
                ConversationMenu {
                    anchors.fill: parent
                    open: screen.menuOpen
                    topOffset: bar.height
                    entries: screen.menuEntries
                    onClosed: screen.menuOpen = false
                    onChosen: key => {
                        screen.menuOpen = false
                        if (key === "threads")
                            screen.openThreads()
                        else if (key === "profile")
                            direct.openProfile()
                        else if (key === "mute")
                            conversation.toggleMute()
                        else if (key === "delete")
                            body.confirmSheet.ask(Texts.tr.leave_direct_chat(direct.partnerTitle),
                                                  Texts.leave_chat_description, Texts.leave_direct_chat_action,
                                                  () => direct.leave())
                    }
                }
            }
        }
    }
    QtObject {
        id: bodyLoader
        property var item: null
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.roomId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }
    function start() {
        if (direct.roomId.length > 0)
            return
        const args = argumentsOfRoute()
        if (args.roomId === undefined || args.userId === undefined)
            return
        screen.readonly = args.readonly === true
        screen.attachmentsDisabled = args.attachmentsDisabled === true
        screen.botChat = args.botChat === true
        conversation.readonly = screen.readonly
        conversation.attachmentsEnabled = !screen.attachmentsDisabled && !screen.assistantChat
        conversation.mentionsEnabled = !screen.assistantChat
        conversation.moneyRecipient = screen.assistantChat ? "" : String(args.userId)
        direct.start(String(args.userId), String(args.roomId))
    }
    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
    Component.onDestruction: {
        direct.close()
        conversation.close()
    }
}
