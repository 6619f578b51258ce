import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Ui as Ui
import Quelt.Features.Chat.Main

// The page a click on a notification opens with the notified room: it
// shows the busy indicator while the room opens (its conversation replaces
// this page), or goes home for a room the account does not know.
Rectangle {
    id: root

    objectName: "roomNavigation"
    color: Theme.colors.bgPage

    RoomNavigationModel {
        id: model
        // Still shown once the navigation ended: nothing replaced the page
        // (a navigation was already running, or this one failed).
        onFinished: {
            const route = Nav.Navigation.routeOf(root)
            const navigator = Nav.Navigation.of(root)
            if (route && route.isCurrent && navigator)
                navigator.pop()
        }
    }

    Ui.AppProcess {
        width: parent.width
        anchors.centerIn: parent
        status: Ui.AppProcessStatus.Process
    }

    function start() {
        const route = Nav.Navigation.routeOf(root)
        const args = route ? route.arguments : undefined
        const roomId = typeof args === "string" ? args : ""
        if (!model.open(roomId)) {
            const facade = AppNavigation.of(root)
            if (facade)
                facade.goHome()
        }
    }

    // Starts once the page has been drawn.
    property bool started: false
    Connections {
        target: root.Window.window
        enabled: !root.started
        function onFrameSwapped() {
            root.started = true
            Qt.callLater(root.start)
        }
    }
}
