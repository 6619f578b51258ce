pragma Singleton
import QtQuick
import Quelt.Ui.Popups
import Quelt.Navigation as Nav

// Opens the start-call popup. With `rootNavigator`, a desktop popup at most
// 260 px wide on the window's navigator (the direct chat); otherwise a page
// inside the popup that holds `context` (the user screen): pushed on that
// popup's own navigator when it has one, else laid over its card. Answers an
// object whose then(fn) gets "video", "voice" or undefined; null without a
// place to show it.
QtObject {
    id: popups

    property Component _page: Component { CallUserStartPopup {} }
    property Component _innerRoute: Component { DesktopPopupInnerRoute {} }
    property Component _overlay: Component { CallStartOverlay {} }
    property Component _groupStart: Component { CallGroupStartBottomSheet {} }

    function showStart(context, displayName, avatarUrl, rootNavigator) {
        const properties = { displayName: displayName || "", avatarUrl: avatarUrl || "" }
        if (rootNavigator)
            return Popups.pushPopup(context, _page, { maxWidth: 260, properties: properties })
        const nearest = Nav.Navigation.of(context)
        if (nearest && nearest.objectName === "desktopPopupInnerNavigator")
            return nearest.push(_innerRoute.createObject(null, { page: _page, pageProperties: properties }))
        let host = null
        for (let item = context; item; item = item.parent) {
            if (item.isDesktopPopupLayout === true) {
                host = item.contentItem
                break
            }
        }
        if (!host) {
            for (let item = context; item; item = item.parent)
                host = item
        }
        return host ? _overlay.createObject(host, properties) : null
    }

    // The group start sheet for a room: then(fn) gets true once the user
    // confirmed, undefined when the sheet was dismissed; null without a
    // navigator.
    function showGroupStart(context, roomTitle, avatarUrl) {
        return Popups.showAlertBottom(context, _groupStart, {
            childProperties: { roomTitle: roomTitle || "", avatarUrl: avatarUrl || "" } })
    }
}
