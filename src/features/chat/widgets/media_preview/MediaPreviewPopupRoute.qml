import QtQuick
import Quelt.Navigation

// The preview as a popup route over the whole window, the screen behind it
// blurred.
Route {
    id: route

    property Item context: null
    property var event: ({})
    property string roomName
    property string senderName
    property date time

    name: "media_preview"
    opaque: false
    barrierDismissible: false
    transitionDuration: 200
    page: Component {
        MediaPreviewPopup {
            event: route.event
            roomName: route.roomName
            senderName: route.senderName
            time: route.time
        }
    }
    host: Component { MediaPreviewRouteLayout {} }
}
