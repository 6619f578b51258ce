import QtQuick
import QtQuick as QQ
import Quelt.Navigation as Nav
import Quelt.Ui.Popups
import Quelt.Features.RoomUser

// The "room_user_screen" route: the user page for the route's user id, built
// from the signed-in scope's services. Without a scope it stays empty.
Item {
    id: screen
    objectName: "roomUserScreen"

    property var routeArguments: ({})
    // Set when the page is an inner page of another popup.
    property bool withBack: false
    // Whether the page found its services and shows the user.
    property bool opened: false
    // The scope's start-call popup (see RoomUser.callKindChooser).
    property var callKindChooser: null

    signal goHomeRequested()
    signal popChatsRequested()
    signal popRequested()
    signal backRequested()
    signal errorRaised(string text)

    RoomUserScreenModel {
        id: screenModel
        onGoHomeRequested: screen.goHomeRequested()
        onPopChatsRequested: screen.popChatsRequested()
        onPopRequested: screen.popRequested()
        onBackRequested: screen.backRequested()
        onErrorRaised: text => {
            screen.errorRaised(text)
            Popups.showWarningAlert(screen, { title: text, description: "" })
        }
    }

    // Inside another popup the page is one of that popup's pages; opened on
    // its own it gets a navigator of its own for its confirmations.
    QQ.Loader {
        anchors.fill: parent
        sourceComponent: screen.withBack ? pageOnly : pageWithNavigator
    }
    Component {
        id: pageOnly
        RoomUser {
            viewModel: screenModel.viewModel
            callKindChooser: screen.callKindChooser
        }
    }
    Component {
        id: pageWithNavigator
        DesktopPopupNavigator {
            objectName: "roomUserNavigator"
            builder: Component {
                RoomUser {
                    viewModel: screenModel.viewModel
                    callKindChooser: screen.callKindChooser
                }
            }
        }
    }

    // Domain profile links open in the in-app browser.
    Connections {
        target: screenModel.viewModel
        function onLinkOpenRequested(link) {
            const navigator = Popups.appNavigator(screen)
            if (navigator)
                navigator.pushNamed("browser_screen", { link: link.toString() })
        }
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.userId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }

    // The route's arguments are known once the page sits in its route, which
    // may be after it was completed.
    function start() {
        if (opened || screenModel.viewModel)
            return
        const args = argumentsOfRoute()
        const userId = args.userId !== undefined ? String(args.userId) : (typeof args === "string" ? args : "")
        if (userId === "")
            return
        opened = screenModel.open(userId, withBack)
    }

    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
}
