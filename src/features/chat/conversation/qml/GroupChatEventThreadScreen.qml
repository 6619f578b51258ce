import QtQuick
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Conversation

// A group's thread as a page of the chats navigator. The route names the
// room, the thread's root event (`threadEvent`), the message shown above
// the thread (`displayEvent`, the root when not given) and `readonly`.
Item {
    id: screen
    objectName: "groupChatEventThreadScreen"

    property var routeArguments: ({})
    readonly property alias thread: view.thread
    readonly property alias model: view.model

    ThreadView {
        id: view
        anchors.fill: parent
        sendsTyping: true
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
        if (args.roomId === undefined || args.threadEvent === undefined)
            return
        view.readonly = args.readonly === true
        view.displayEventId = args.displayEvent !== undefined ? String(args.displayEvent) : ""
        view.threadEventId = String(args.threadEvent)
        view.roomId = String(args.roomId)
        view.start()
    }
    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
}
