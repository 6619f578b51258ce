import QtQuick
import Quelt.Navigation
import Quelt.Features.Home

// The right pane's navigator: it starts on the empty chats screen and holds
// the open conversation; every change of its top is reported to the home.
Navigator {
    id: chats

    signal report(bool isFirstRoute, string roomId)

    objectName: "chatsNavigator"
    initialRoute: "empty_chats_screen"
    observers: [
        ChatsNavigatorRouteObserver {
            onReport: (isFirstRoute, roomId) => chats.report(isFirstRoute, roomId)
        }
    ]
}
