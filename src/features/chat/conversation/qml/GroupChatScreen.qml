import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Layout
import Quelt.Features.Chat.Conversation

// The "group_chat_screen" route: a group room's conversation in the chat
// layout, with its app bar (avatar, name, muted mark, typing line or member
// and online counts, "Waiting to connect..."), the pinned strip, the list,
// the composer when the user may write, and the menu.
Item {
    id: screen
    objectName: "groupChatScreen"

    property var routeArguments: ({})
    readonly property alias model: conversation
    property bool menuOpen: false
    // The menu's entries ([{ key, text }]); the thread list and group calls
    // join it once the app has them. A choice closes the menu and comes out
    // as `menuEntryChosen`.
    property var menuEntries: []
    // The chat layout, whose secondary pane shows threads.
    readonly property alias layout: layout
    // Drawn under the app bar across the conversation, when set; an item
    // with a `roomId` gets the room's.
    property Component belowBar: null
    // Whether the app bar offers a group call in the room (the signed-in
    // scope sets it while group calls are switched on).
    property bool groupCallsAvailable: false

    // The app bar's call button: the scope asks before starting the call.
    signal groupCallRequested(Item anchor, string roomId, string title, string avatarUrl)

    signal menuEntryChosen(string key)

    signal titleTapped(string roomId)

    ConversationModel {
        id: conversation
        onThreadRequested: layout.pushToSecondary(threadView, true, { source: conversation, sendsTyping: true,
                                                                       readonly: conversation.readonly })
    }
    Component {
        id: threadView
        ThreadView {}
    }

    function subtitle() {
        if (conversation.serverUnreachable)
            return Texts.waiting_to_connect
        if (conversation.typingName.length > 0)
            return conversation.typingOthers > 0
                    ? Texts.tr.chat_typing_more(conversation.typingName, String(conversation.typingOthers))
                    : Texts.tr.chat_typing_user(conversation.typingName)
        if (conversation.membersCount < 0)
            return ""
        let text = Texts.tr.room_group_members_count(conversation.membersCount)
        if (conversation.onlineCount >= 0)
            text += ", " + conversation.onlineCount + " " + Texts.online.toLowerCase()
        return text
    }

    ChatLayout {
        id: layout
        anchors.fill: parent
        mainView: Component {
            Item {
                id: main
                ConversationBody {
                    id: body
                    anchors.fill: parent
                    model: conversation
                    topInset: bar.height
                    threadsEnabled: true
                }
                ChatAppBar {
                    id: bar
                    objectName: "groupChatAppBar"
                    blurSource: null
                    titleTappable: conversation.roomKnown
                    onTitleTapped: screen.titleTapped(conversation.roomId)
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
                                name: conversation.title
                                url: conversation.avatarUrl
                                isAuthorized: true
                                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                                size: 32
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Row {
                                    spacing: 2
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "conversationTitle"
                                        text: conversation.title
                                        elide: Text.ElideRight
                                        width: Math.min(implicitWidth, Math.max(80, main.width - 200))
                                        font.pixelSize: 17
                                        font.weight: Font.DemiBold
                                        color: Theme.colors.slot108
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "conversationMuted"
                                        visible: conversation.muted
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "\u{1F507}"
                                        font.pixelSize: 12
                                    }
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "conversationSubtitle"
                                    text: screen.subtitle()
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.colors.slot9
                                }
                            }
                        }
                    ]
                    actions: [
                        Rectangle {
                            id: groupCallButton
                            objectName: "conversationGroupCallButton"
                            visible: screen.groupCallsAvailable && conversation.roomKnown && !conversation.readonly
                            width: 40
                            height: 40
                            radius: 20
                            color: groupCallArea.containsMouse ? Theme.colors.slot6 : "transparent"
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                font.family: "AppIcons24"
                                font.pixelSize: 24
                                text: String.fromCodePoint(59771)
                                color: Theme.colors.slot1
                            }
                            MouseArea {
                                id: groupCallArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: screen.groupCallRequested(groupCallButton, conversation.roomId,
                                                                     conversation.title, conversation.avatarUrl)
                            }
                        },
                        Ui.ButtonMenu {
                            objectName: "conversationMenuButton"
                            // Only while the menu has something to offer.
                            visible: screen.menuEntries.length > 0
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
                    onLoaded: {
                        if (item && item.roomId !== undefined)
                            item.roomId = Qt.binding(() => conversation.roomId)
                    }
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
                        screen.menuEntryChosen(key)
                    }
                }
            }
        }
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
        if (roomId === "")
            return
        conversation.readonly = args.readonly === true
        conversation.open(roomId)
    }
    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
    Component.onDestruction: conversation.close()
}
