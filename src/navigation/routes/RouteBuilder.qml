import QtQuick
import Quelt.Navigation
import Quelt.Ui.Popups

// Makes routes from names: full pages, or desktop popups over the window.
// `screens` maps a route name to the Component of its screen, or to the
// address of the screen's QML file; names without one get a placeholder
// naming the route. A screen given by its address is compiled when its route
// is first built: a type named in the file that fills `screens` is compiled
// with that file, together with everything it imports, whether or not the
// screen is ever opened.
QtObject {
    id: builder

    property var screens: ({})
    // The components made from addresses so far, by route name.
    property var made: ({})
    // The item that opens popups (the scope that owns the navigator).
    property Item context: null

    readonly property Component pageRoute: Component { Route {} }
    readonly property Component popupRoute: Component { DesktopPopupRoute {} }
    readonly property Component placeholder: Component { RoutePlaceholder {} }

    function screen(name) {
        const given = builder.screens[name]
        if (typeof given !== "string")
            return given
        if (!builder.made[name]) {
            const component = Qt.createComponent(given)
            if (component.status === Component.Error)
                console.warn("The screen of", name, "cannot be made:", component.errorString())
            builder.made[name] = component
        }
        return builder.made[name]
    }

    function build(name, args, popup) {
        const known = builder.screen(name)
        const screen = known || builder.placeholder
        const route = popup ? builder.popupRoute.createObject(null, { context: builder.context })
                            : builder.pageRoute.createObject(null)
        route.name = name
        route.arguments = args
        route.page = screen
        if (!known)
            route.pageProperties = { routeName: name, routeArguments: args }
        return route
    }
}
