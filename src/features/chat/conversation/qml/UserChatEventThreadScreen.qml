import QtQuick
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Conversation

// A one-to-one chat's thread as a page of the chats navigator. The route
// names the room, the partner (`userId`), the thread's root event
// (`threadEvent`), the message shown above the thread (`displayEvent`),
// `attachmentsDisabled` and `readonly`. We do not say that we type here;
// while the partner is blocked "Unblock" replaces the composer.
Item {
    id: screen
    objectName: "userChatEventThreadScreen"

    property var routeArguments: ({})
    property bool attachmentsDisabled: false
    readonly property alias thread: view.thread
    readonly property alias model: view.model
    readonly property alias partner: direct

    DirectChatModel {
        id: direct
    }
    ThreadView {
        id: view
        anchors.fill: parent
        sendsTyping: false
        partner: direct
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.roomId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }
    function start() {
        if (view.roomId.length > 0)
            return
        const args = argumentsOfRoute()
        if (args.roomId === undefined || args.threadEvent === undefined || args.userId === undefined)
            return
        screen.attachmentsDisabled = args.attachmentsDisabled === true
        view.readonly = args.readonly === true
        view.displayEventId = args.displayEvent !== undefined ? String(args.displayEvent) : ""
        view.threadEventId = String(args.threadEvent)
        view.roomId = String(args.roomId)
        direct.start(String(args.userId), String(args.roomId))
        view.start()
    }
    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
    Component.onDestruction: direct.close()
}
