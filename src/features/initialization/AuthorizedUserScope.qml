import QtQuick
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Home
import Quelt.Features.Chat.Main
import Quelt.Features.Call
import Quelt.Core.Error
import Quelt.Features.Browser.TonConnect

// The signed-in side: the facade that sends conversation routes to the chats
// navigator of the home layout and everything else to the signed-in
// navigator, which starts at the home screen.
Item {
    id: scope

    readonly property AuthorizedNavigator appNavigator: AuthorizedNavigator { navigator: signedInNavigator }

    objectName: "authorizedUserScope"

    // Screens that need nothing from this scope but its navigation, by the
    // address of their file: each is compiled when its route is first opened
    // (see RouteBuilder).
    readonly property var screenFiles: ({
        groupChatEventThread: "qrc:/qt/qml/Quelt/Features/Chat/Conversation/qml/GroupChatEventThreadScreen.qml",
        userChatEventThread: "qrc:/qt/qml/Quelt/Features/Chat/Conversation/qml/UserChatEventThreadScreen.qml",
        userCallScreen: "qrc:/qt/qml/Quelt/Features/Call/CallUserScreen.qml",
        groupCallScreen: "qrc:/qt/qml/Quelt/Features/Call/CallGroupScreen.qml",
        digitalPersonsScreen: "qrc:/qt/qml/Quelt/Features/Chat/Web3/qml/DigitalPersonsScreen.qml",
        digitalPersonsSplashScreen: "qrc:/qt/qml/Quelt/Features/Chat/Web3/qml/DigitalPersonsSplash.qml",
        savedMessagesChatScreen: "qrc:/qt/qml/Quelt/Features/Chat/Conversation/qml/SavedMessagesChatScreen.qml",
        roomNavigation: "qrc:/qt/qml/Quelt/Features/Chat/Main/qml/RoomNavigation.qml",
        creatingGroupScreen: "qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroup.qml",
        pictureEditScreen: "qrc:/qt/qml/Quelt/Features/RoomInfo/PictureEditorScreen.qml",
        forwardScreen: "qrc:/qt/qml/Quelt/Features/Chat/Forward/qml/ForwardScreen.qml",
        walletScreen: "qrc:/qt/qml/Quelt/Features/Wallet/Entry/WalletScreen.qml",
        settingsScreen: "qrc:/qt/qml/Quelt/Features/Profile/Profile.qml",
        contactsScreen: "qrc:/qt/qml/Quelt/Features/Contacts/Contacts.qml",
        orvaneScreen: "qrc:/qt/qml/Quelt/Features/Orvane/OrvaneTasksScreen.qml",
        orvaneWelcomeScreen: "qrc:/qt/qml/Quelt/Features/Orvane/OrvaneWelcomeScreen.qml",
        orvaneSocialScreen: "qrc:/qt/qml/Quelt/Features/Orvane/OrvaneSocialScreen.qml",
        customHtml: "qrc:/qt/qml/Quelt/Features/Chat/Formatting/MessageInputCustomHmlScreen.qml",
        secureScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInSecureScreen.qml",
        roomUserScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInRoomUserScreen.qml",
        roomGroupScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInRoomGroupScreen.qml",
        digitalPersonChatScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInDigitalPersonChatScreen.qml",
        directChatScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInDirectChatScreen.qml",
        groupChatScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInGroupChatScreen.qml",
        browserScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInBrowserScreen.qml",
        logsScreen: "qrc:/qt/qml/Quelt/Features/Initialization/SignedInLogsScreen.qml"
    })

    RouteBuilder {
        id: routes
        context: scope
        screens: ({ "home_screen": home, "quelt_matrix_logs": screenFiles.logsScreen, "test_custom_html_message": screenFiles.customHtml,
                   "secure_screen": screenFiles.secureScreen, "room_user_screen": screenFiles.roomUserScreen,
                   "room_group_screen": screenFiles.roomGroupScreen, "creating_group_screen": screenFiles.creatingGroupScreen,
                   "picture_edit_screen": screenFiles.pictureEditScreen, "forward_screen": screenFiles.forwardScreen,
                   "digital_persons_screen": screenFiles.digitalPersonsScreen,
                   "digital_persons_splash_screen": screenFiles.digitalPersonsSplashScreen,
                   "wallet_screen": screenFiles.walletScreen, "settings_screen": screenFiles.settingsScreen,
                   "contacts_screen": screenFiles.contactsScreen, "orvane_screen": screenFiles.orvaneScreen,
                   "user_call_screen": screenFiles.userCallScreen, "group_call_screen": screenFiles.groupCallScreen, "browser_screen": screenFiles.browserScreen,
                   "orvane_welcome_screen": screenFiles.orvaneWelcomeScreen, "orvane_social_screen": screenFiles.orvaneSocialScreen })
    }

    // The conversation screens a click in the chat list opens are compiled
    // on the engine's loader thread shortly after the scope is made, so that
    // opening the first room only makes its objects. Held here, their types
    // stay in the engine's cache while the scope lives; a compile still on
    // its way when the scope or the engine goes is finished first.
    CompiledAhead {
        id: conversationScreens
        objectName: "compiledConversationScreens"
    }
    Timer {
        interval: 500
        running: true
        onTriggered: conversationScreens.compile([scope.screenFiles.groupChatScreen, scope.screenFiles.directChatScreen])
    }

    RouteBuilder {
        id: chatRoutes
        context: scope
        screens: ({ "room_navigation": screenFiles.roomNavigation, "group_chat_screen": screenFiles.groupChatScreen,
                   "user_chat_screen": screenFiles.directChatScreen,
                   "saved_messages_chat_screen": screenFiles.savedMessagesChatScreen,
                   "digital_person_chat_screen": screenFiles.digitalPersonChatScreen,
                   "group_chat_event_thread": screenFiles.groupChatEventThread,
                   "user_chat_event_thread": screenFiles.userChatEventThread })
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
            callStrip: Component { CallHeader {} }
        }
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
    // here whatever screen is open. The sheets' view is made, by its file's
    // address, when the first sheet or notice comes.
    TonConnectSheetsHost { id: tonConnect }
    Loader {
        id: tonConnectView
        objectName: "tonConnectSheetsLoader"
        // Kept once made, so that a closing sheet is not torn down under
        // its own close.
        property bool used: false
        z: 10
        anchors.fill: parent
        active: used || (tonConnect.sheets !== null && tonConnect.sheets.sheet !== "")
        source: "qrc:/qt/qml/Quelt/Features/Browser/TonConnect/TonConnectSheetsView.qml"
        onLoaded: {
            used = true
            item.sheets = Qt.binding(() => tonConnect.sheets)
        }
    }
    Connections {
        target: tonConnect.sheets
        enabled: tonConnectView.status !== Loader.Ready
        function onNotice(text) {
            tonConnectView.used = true
            tonConnectView.item.showNotice(text)
        }
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: scope.back()
    }
}
