import QtQuick
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups

// Holds the views below it and warns while the system reports no network at
// all: the warning opens when the network goes and closes by itself when it
// returns. A server that cannot be reached is no reason to interrupt: the
// screens that talk to it say "Waiting to connect…" in their bars, and
// while they show (quiet) no warning covers them. Dismissing the warning
// does not stop checking; it opens again at the next loss.
Item {
    id: root

    property QtObject provider: null
    // Set while screens show the server's state themselves.
    property bool quiet: false
    readonly property bool warns: provider !== null && provider.hasNoNetwork && !quiet
    default property alias content: holder.data
    // The open warning's route, or null.
    property var alertRoute: null
    readonly property bool alertShowing: alertRoute !== null

    Item {
        id: holder
        anchors.fill: parent
    }

    function showAlert() {
        // After the current frame, so the navigator below is in place.
        Qt.callLater(function () {
            if (root.alertRoute !== null || !root.warns)
                return
            const route = Popups.showWarningAlert(root, {
                title: Texts.connection_internet_problem,
                description: Texts.connection_internet_problem_description,
                cancelTitle: Texts.okay
            })
            if (!route)
                return
            root.alertRoute = route
            route.then(function () {
                if (root.alertRoute === route)
                    root.alertRoute = null
            })
        })
    }

    function hideAlert() {
        const route = root.alertRoute
        if (!route)
            return
        root.alertRoute = null
        const navigator = Nav.Navigation.of(root) || Popups.appNavigator(root)
        // Only the warning itself is closed, whatever was opened above it.
        if (navigator)
            navigator.removeRoute(route)
    }

    onWarnsChanged: {
        if (root.warns) {
            if (root.visible)
                root.showAlert()
        } else if (root.alertShowing) {
            root.hideAlert()
        }
    }

    Component.onCompleted: {
        if (root.warns)
            root.showAlert()
    }
}
