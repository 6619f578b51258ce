pragma Singleton
import QtQuick
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Ui.Popups

// Entry points of the wallet entry screens. Each returns the route it
// pushed: `route.then(result => ...)`.
QtObject {
    id: entry

    property Component _popupRoute: Component { DesktopPopupRoute {} }
    property Component _sheetRoute: Component { ModalSheetRoute {} }
    property Component _innerRoute: Component { DesktopPopupInnerRoute {} }
    property Component _authPage: Component { WalletAuthPage {} }
    property Component _entryPage: Component { WalletEntryPage {} }

    // Asks for the wallet password. options: navigatorPopup (false: a bottom
    // sheet), useRootNavigator (with navigatorPopup: a popup over the window
    // rather than a page of the nearest navigator), usePasswordTitle. The
    // route completes with the password text, or undefined when closed.
    function walletAuthRequest(context, options) {
        const o = options || {}
        const properties = { isPopup: o.navigatorPopup === true, usePasswordTitle: o.usePasswordTitle || "" }
        if (o.navigatorPopup === true && o.useRootNavigator === true) {
            // On the application's navigator when the opener is in a scope.
            const facade = AppNavigation.of(context)
            if (!facade)
                return Popups.pushPopup(context, _authPage, { properties: properties })
            return facade.push(_popupRoute.createObject(null, {
                context: context, page: _authPage, pageProperties: properties, maxWidth: 375
            }))
        }
        const navigator = Nav.Navigation.of(context) || Popups.appNavigator(context)
        if (!navigator) {
            console.warn("a wallet password request needs a navigator above its opener")
            return null
        }
        const route = o.navigatorPopup === true
                ? _innerRoute.createObject(null, { page: _authPage, pageProperties: properties })
                : _sheetRoute.createObject(null, { page: _authPage, pageProperties: properties })
        return navigator.push(route)
    }

    // The import flow's popup page on the nearest navigator.
    function showAdd(context, flow, stepViews) {
        return _showFlow(context, flow, "add", stepViews)
    }

    // The create flow's popup page on the nearest navigator.
    function showCreate(context, flow, stepViews) {
        return _showFlow(context, flow, "create", stepViews)
    }

    function _showFlow(context, flow, kind, stepViews) {
        const navigator = Nav.Navigation.of(context) || Popups.appNavigator(context)
        if (!navigator) {
            console.warn("a wallet flow needs a navigator above its opener")
            return null
        }
        return navigator.push(_innerRoute.createObject(null, {
            page: _entryPage, pageProperties: { flow: flow, kind: kind, stepViews: stepViews || {} }
        }))
    }
}
