pragma Singleton
import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Navigation as Nav
import Quelt.Texts

// Entry points for popups, alerts and snack bars. Every function that shows
// a route returns it: `route.then(result => ...)` runs when it closes, with
// `undefined` when it was dismissed (barrier, close or cancel button).
QtObject {
    id: popups

    property Component _popupRoute: Component { DesktopPopupRoute {} }
    property Component _sheetRoute: Component { ModalSheetRoute {} }
    property Component _innerRoute: Component { DesktopPopupInnerRoute {} }
    property Component _alertPage: Component { AlertPopupPage {} }
    property Component _alertBottom: Component { AlertBottom {} }
    property Component _warning: Component { WarningAlertContent {} }
    property Component _error: Component { AlertError {} }
    property Component _userAlert: Component { AppAlertUserPopup {} }
    property Component _confirmWithImage: Component { SingleActionConfirmContent {} }
    property Component _invitation: Component { AlertBottomInvitation {} }
    property Component _appSnackBar: Component { AppSnackBar {} }
    property Component _modernSnackBar: Component { ModernSnackBar {} }
    property Component _copySnackBar: Component { CopySnackBarDesktop {} }

    // The window's navigator (the outermost one above `context`).
    function appNavigator(context) {
        return Nav.Navigation.rootOf(context) || Nav.Navigation.of(context)
    }

    // What a popup's close does from `item`: the popup over the window goes
    // when there is one; a page pushed inside a screen that is no popup (the
    // window's navigator then holds nothing to pop) leaves that screen's
    // navigator instead.
    function closeFrom(item) {
        const outermost = Nav.Navigation.rootOf(item)
        if (outermost && outermost.depth > 1) {
            outermost.pop()
            return
        }
        const nearest = Nav.Navigation.of(item)
        if (nearest && nearest !== outermost && nearest.depth > 1)
            nearest.pop()
    }

    // Pushes `page` (a Component) as a desktop popup on the window's
    // navigator. options: maxWidth, properties, name, arguments.
    function pushPopup(context, page, options) {
        const navigator = appNavigator(context)
        if (!navigator) {
            console.warn("a popup needs a navigator above its opener")
            return null
        }
        const o = options || {}
        const route = _popupRoute.createObject(null, {
            context: context, page: page, pageProperties: o.properties || {},
            maxWidth: o.maxWidth > 0 ? o.maxWidth : 375, name: o.name || "", arguments: o.arguments
        })
        return navigator.push(route)
    }

    // A popup with an empty title, the close button and `child` as its body.
    function desktopAlert(context, child, childProperties) {
        return pushPopup(context, _alertPage, { properties: {
            child: child, childProperties: childProperties || {}, title: "", centerTitle: false,
            smallTitle: false, showTitleInFullScreen: false, showClose: true,
            bodyPadding: {left: 0, right: 0, bottom: 16}
        } })
    }

    // options: cancelTitle, padding, popup, popupHeaderHeight,
    // popupHeaderPadding, popupSmallTitle (default true), title,
    // childProperties.
    function showAlertBottom(context, child, options) {
        const o = options || {}
        if (o.popup === true) {
            return pushPopup(context, _alertPage, { properties: {
                child: child, childProperties: o.childProperties || {}, title: o.title || "",
                centerTitle: true, smallTitle: o.popupSmallTitle !== false, showTitleInFullScreen: true,
                showClose: true, backgroundColor: Theme.colors.slot13,
                headerHeight: o.popupHeaderHeight > 0 ? o.popupHeaderHeight : 48,
                headerPadding: o.popupHeaderPadding || null,
                bodyPadding: {left: 0, right: 0, bottom: 12}
            } })
        }
        const navigator = Nav.Navigation.of(context) || appNavigator(context)
        if (!navigator) {
            console.warn("an alert needs a navigator above its opener")
            return null
        }
        const route = _sheetRoute.createObject(null, { page: _alertBottom, pageProperties: {
            child: child, childProperties: o.childProperties || {}, isPopup: false,
            cancelTitle: o.cancelTitle || Texts.close, padding: o.padding || null
        } })
        return navigator.push(route)
    }

    // options: title, description, cancelTitle, popup.
    function showWarningAlert(context, options) {
        const o = options || {}
        return showAlertBottom(context, _warning, {
            popup: o.popup === true, cancelTitle: o.cancelTitle,
            childProperties: { title: o.title || "", description: o.description || "", isPopup: o.popup === true }
        })
    }

    function showErrorAlert(context, message, popup) {
        if (popup === true) {
            return pushPopup(context, _alertPage, { properties: {
                child: _error, childProperties: { message: message || "" }, title: "",
                centerTitle: false, smallTitle: false, showTitleInFullScreen: false, showClose: true,
                bodyPadding: {left: 16, right: 16, bottom: 32}
            } })
        }
        return showAlertBottom(context, _error, { childProperties: { message: message || "" } })
    }

    // A sheet with an image (a Component), a title, a description and one
    // attention action that does not close the sheet by itself.
    // options: title, titleStyle, description, image, actionTitle, onPressed.
    function showConfirmBottomSingleActionWithImage(context, options) {
        const o = options || {}
        return showAlertBottom(context, _confirmWithImage, { childProperties: {
            title: o.title || "", titleStyle: o.titleStyle || null, description: o.description || "",
            image: o.image || null, actionTitle: o.actionTitle || "", onPressedAction: o.onPressed || null
        } })
    }

    // options: link, onShare, onCopy.
    function showAlertBottomInvitation(context, options) {
        const o = options || {}
        return showAlertBottom(context, _invitation, { cancelTitle: Texts.cancel, childProperties: {
            link: o.link || "", onShare: o.onShare || null, onCopy: o.onCopy || null
        } })
    }

    // options: actionTitle, name, header, title, avatarUrl, description,
    // rootNavigator. The route completes with true only through the action.
    function appAlertUser(context, options) {
        const o = options || {}
        const properties = {
            header: o.header || "", avatarUrl: o.avatarUrl || "", name: o.name || "",
            title: o.title || "", description: o.description || "", actionTitle: o.actionTitle || ""
        }
        if (o.rootNavigator === true)
            return pushPopup(context, _userAlert, { properties: properties })
        const navigator = Nav.Navigation.of(context)
        if (!navigator) {
            console.warn("a user alert needs a navigator above its opener")
            return null
        }
        return navigator.push(_innerRoute.createObject(null, { page: _userAlert, pageProperties: properties }))
    }

    function appAlertUnblockUser(context, options) {
        const o = options || {}
        return appAlertUser(context, {
            actionTitle: Texts.unblock_alert_action, name: o.name || "",
            header: Texts.room_user_unblock_action, title: Texts.tr.unblock_alert_title(o.name || ""),
            description: Texts.unblock_alert_description, avatarUrl: o.avatarUrl || "",
            rootNavigator: o.rootNavigator === true
        })
    }

    // The nearest snack-bar messenger above `context` (a popup's own one
    // inside a popup), or null.
    function scaffoldMessengerOf(context) {
        for (let item = context; item; item = item.parent) {
            if (item.scaffoldMessenger)
                return item.scaffoldMessenger
            if (item.isSnackBarHost === true)
                return item
        }
        return null
    }

    // Shows a check-mark snack bar for 2 seconds once the current frame is
    // done.
    function showSnackBar(context, text, margin) {
        Qt.callLater(() => {
            const messenger = scaffoldMessengerOf(context)
            if (!messenger) {
                console.warn("a snack bar needs a messenger above its opener")
                return
            }
            messenger.show(_appSnackBar, { text: text, margin: margin || null }, 2000)
        })
    }

    function showModernSnackBar(context, icon, text) {
        const messenger = scaffoldMessengerOf(context)
        return messenger ? messenger.show(_modernSnackBar, { icon: icon, text: text }) : null
    }

    // The copy notice, inside the popup that holds `context` when there is
    // one; returns its controller, or null without a messenger.
    function showCopySnackBar(context, text) {
        const messenger = scaffoldMessengerOf(context)
        return messenger ? messenger.show(_copySnackBar, { text: text }) : null
    }

    function hideAllSnackBars(context) {
        const messenger = scaffoldMessengerOf(context)
        if (messenger)
            messenger.hideAll()
    }
}
