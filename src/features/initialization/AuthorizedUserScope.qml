import QtQuick
import Quelt.Texts
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Home
import Quelt.Features.Logs
import Quelt.Features.Security
import Quelt.Core.Wm
import Quelt.Features.Chat.Formatting
import Quelt.Features.Chat.Main
import Quelt.Core.Error
import Quelt.Features.RoomUser
import Quelt.Features.RoomInfo
import Quelt.Features.RoomCreate
import Quelt.Features.Chat.Conversation
import Quelt.Features.Chat.Forward
import Quelt.Features.Chat.Web3
import Quelt.Features.Wallet.Entry
import Quelt.Features.Profile
import Quelt.Features.Contacts
import Quelt.Features.Call
import Quelt.Features.Orvane
import Quelt.Features.Browser.Screen
import Quelt.Features.Browser.Approvals
import Quelt.Features.Browser.Tab
import Quelt.Features.Browser.TonConnect

// The signed-in side: the facade that sends conversation routes to the chats
// navigator of the home layout and everything else to the signed-in
// navigator, which starts at the home screen.
Item {
    id: scope

    readonly property AuthorizedNavigator appNavigator: AuthorizedNavigator { navigator: signedInNavigator }

    objectName: "authorizedUserScope"

    RouteBuilder {
        id: routes
        context: scope
        screens: ({ "home_screen": home, "quelt_matrix_logs": logs, "test_custom_html_message": customHtml,
                   "secure_screen": secureScreen, "room_user_screen": roomUserScreen,
                   "room_group_screen": roomGroupScreen, "creating_group_screen": creatingGroupScreen,
                   "picture_edit_screen": pictureEditScreen, "forward_screen": forwardScreen,
                   "digital_persons_screen": digitalPersonsScreen,
                   "digital_persons_splash_screen": digitalPersonsSplashScreen,
                   "wallet_screen": walletScreen, "settings_screen": settingsScreen,
                   "contacts_screen": contactsScreen, "orvane_screen": orvaneScreen,
                   "user_call_screen": userCallScreen, "group_call_screen": groupCallScreen, "browser_screen": browserScreen,
                   "orvane_welcome_screen": orvaneWelcomeScreen, "orvane_social_screen": orvaneSocialScreen })
    }

    RouteBuilder {
        id: chatRoutes
        context: scope
        screens: ({ "room_navigation": roomNavigation, "group_chat_screen": groupChatScreen,
                   "user_chat_screen": directChatScreen,
                   "saved_messages_chat_screen": savedMessagesChatScreen,
                   "digital_person_chat_screen": digitalPersonChatScreen,
                   "group_chat_event_thread": groupChatEventThread,
                   "user_chat_event_thread": userChatEventThread })
    }

    Component {
        id: groupChatEventThread
        GroupChatEventThreadScreen {}
    }

    Component {
        id: userChatEventThread
        UserChatEventThreadScreen {}
    }

    // The chats show the live call and offer calls.
    Component {
        id: userCallScreen
        CallUserScreen {}
    }
    Component {
        id: callStrip
        CallHeader {}
    }
    Component {
        id: groupCallScreen
        CallGroupScreen {}
    }
    Component {
        id: groupCallSlot
        GroupChatCallSlot {}
    }

    Component {
        id: groupChatScreen
        GroupChatScreen {
            id: group
            belowBar: groupCallSlot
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
            onTitleTapped: roomId => scope.appNavigator.pushNamed("room_group_screen", { roomId: roomId })
            onMenuEntryChosen: key => { if (key === "threads") groupThreads.open() }
            RoomThreadsPane {
                id: groupThreads
                layout: group.layout
                conversation: group.model
                readonly: group.model.readonly
            }
        }
    }

    Component {
        id: directChatScreen
        DirectChatScreen {
            id: directChat
            belowBar: callStrip
            callsAvailable: directCalls.manager !== null
            onProfileRequested: userId => scope.appNavigator.pushNamed("room_user_screen", { userId: userId })
            onCallRequested: (anchor, roomId, userId, name, avatarUrl) => {
                const asked = CallPopups.showStart(anchor, name, avatarUrl, true)
                if (!asked)
                    return
                asked.then(kind => {
                    if ((kind === "video" || kind === "voice") && directCalls.manager)
                        directCalls.manager.placeCall(roomId, userId, kind === "video")
                })
            }
            UserCalls { id: directCalls }
        }
    }

    Component {
        id: digitalPersonChatScreen
        DigitalPersonChatScreen {
            onProfileRequested: userId => scope.appNavigator.pushNamed("room_user_screen", { userId: userId })
        }
    }

    Component {
        id: digitalPersonsScreen
        DigitalPersonsScreen {}
    }

    Component {
        id: digitalPersonsSplashScreen
        DigitalPersonsSplash {}
    }

    Component {
        id: savedMessagesChatScreen
        SavedMessagesChatScreen {}
    }

    Component {
        id: roomNavigation
        RoomNavigation {}
    }

    // The scope's services (the chat navigation and the link handling) push
    // routes through this facade and show their errors on this view.
    ErrorMessages {
        id: scopeMessages
        item: scope
    }
    SignedInViewBinding {
        navigator: scope.appNavigator
        messages: scopeMessages
    }

    Component {
        id: home
        Home {
            chatRouteFactory: (name, args) => RouteTables.isChatsNavigatorRoute(name)
                                              ? chatRoutes.build(name, args, false) : null
            onChatsNavigatorReady: navigator => scope.appNavigator.chatsNavigator = navigator
        }
    }

    Component {
        id: logs
        QueltLogs {
            onBackRequested: scope.back()
        }
    }

    Component {
        id: secureScreen
        SecureBootstrapScreen {
            viewModel: secureModel.viewModel
            onCloseRequested: scope.back()
            ViewModelProvider { id: secureModel; name: "secure_screen" }
        }
    }

    Component {
        id: roomUserScreen
        RoomUserScreen {
            implicitWidth: 420
            implicitHeight: 760
            callKindChooser: (anchor, name, avatarUrl) => CallPopups.showStart(anchor, name, avatarUrl, false)
            onGoHomeRequested: scope.appNavigator.goHome()
            onPopChatsRequested: scope.appNavigator.maybePopChats()
            onPopRequested: scope.back()
        }
    }

    Component {
        id: roomGroupScreen
        RoomGroupScreen {
            implicitWidth: 420
            implicitHeight: 760
            onGoHomeRequested: scope.appNavigator.goHome()
            onPopChatsRequested: scope.appNavigator.maybePopChats()
        }
    }

    Component {
        id: creatingGroupScreen
        CreatingGroup {}
    }

    Component {
        id: pictureEditScreen
        PictureEditorScreen {}
    }

    Component {
        id: forwardScreen
        ForwardScreen {}
    }

    Component {
        id: walletScreen
        WalletScreen {}
    }

    Component {
        id: settingsScreen
        Profile {}
    }

    Component {
        id: contactsScreen
        Contacts {}
    }

    // The active tab's web view (its services from this scope) and the
    // approval sheets over the whole page.
    Component {
        id: browserScreen
        BrowserScreen {
            tabViewComponent: Component { BrowserTabView {} }
            approvalsComponent: Component { ApprovalsListenerWidget { anchors.fill: parent; z: 100 } }
        }
    }

    Component {
        id: orvaneScreen
        OrvaneTasksScreen {}
    }

    Component {
        id: orvaneWelcomeScreen
        OrvaneWelcomeScreen {}
    }

    Component {
        id: orvaneSocialScreen
        OrvaneSocialScreen {}
    }

    Component {
        id: customHtml
        MessageInputCustomHmlScreen {}
    }

    Navigator {
        id: signedInNavigator
        objectName: "signedInNavigator"
        anchors.fill: parent
        initialRoute: "home_screen"
        routeFactory: (name, args) => RouteTables.isSignedInRoute(name)
                                      ? routes.build(name, args, RouteTables.isDesktopPopup(name)) : null
    }

    function back() {
        if (signedInNavigator.canPop())
            signedInNavigator.pop()
        else
            Qt.quit()
    }

    // Above the navigator: a connect link handed to the running program shows
    // here whatever screen is open.
    TonConnectSheetsView {
        z: 10
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: scope.back()
    }
}
