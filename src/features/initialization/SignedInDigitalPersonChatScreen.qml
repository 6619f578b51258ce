import QtQuick
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Web3

// A digital person's conversation as the signed-in scope opens it.
DigitalPersonChatScreen {
    id: root
    onProfileRequested: userId => AppNavigation.of(root).pushNamed("room_user_screen", { userId: userId })
}
