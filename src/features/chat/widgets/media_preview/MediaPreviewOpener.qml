import QtQuick
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes

// Opens the full-window preview of an image message on the signed-in
// navigator; a view holds one and calls `show`. `message`: {event:
// {eventId, transactionId, roomId, sender, content, time}, roomName,
// senderName (the display name; empty when none), time}. Returns the route.
QtObject {
    property Component _route: Component { MediaPreviewPopupRoute {} }

    function show(context, message) {
        const m = message || {}
        const route = _route.createObject(null, {
            context: context, event: m.event || {}, roomName: m.roomName || "",
            senderName: m.senderName || "", time: m.time || new Date(NaN)
        })
        const facade = AppNavigation.of(context)
        if (facade)
            return facade.push(route)
        const navigator = Nav.Navigation.rootOf(context) || Nav.Navigation.of(context)
        if (!navigator) {
            console.warn("the media preview needs a navigator above its opener")
            route.destroy()
            return null
        }
        return navigator.push(route)
    }
}
