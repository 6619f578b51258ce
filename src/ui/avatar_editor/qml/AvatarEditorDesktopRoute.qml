import QtQuick
import Quelt.Navigation

// The editor as a popup route over the whole window, the screen behind it
// blurred. The opener may change `loading` while the route is open; a pop
// that a guard inside refuses closes the route.
Route {
    id: route

    property Item context: null
    property var deleteAction: null
    property var editAction: null
    property var saveAction: null
    property var photo: undefined
    property string imageUrl: ""
    property bool loading: false

    opaque: false
    // The editor covers the whole window: no barrier is left to click.
    barrierDismissible: false
    closeOnRefusedPop: true
    transitionDuration: 200
    page: Component { AvatarEditorDesktopRoutePage {} }
    host: Component { AvatarEditorDesktopRouteLayout {} }
}
