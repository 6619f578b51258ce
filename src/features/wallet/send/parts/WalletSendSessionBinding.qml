import QtQuick
import Quelt.Navigation as Nav

// Ties a send popup page to its session: reports when the page shows and
// when it goes (however it was closed), and closes the page's route with
// the result when the session asks.
Item {
    id: root
    property var session: null
    property bool reported: false

    visible: false

    Component.onCompleted: if (session) { session.popupShown(); reported = true }
    Component.onDestruction: if (reported && session) session.popupClosed()

    Connections {
        target: root.session
        function onCloseWith(result) {
            const route = Nav.Navigation.routeOf(root)
            if (route)
                route.close(result)
        }
    }
}
