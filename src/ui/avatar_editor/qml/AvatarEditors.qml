pragma Singleton
import QtQuick
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes

// Opens the avatar editor as its own popup route on the window's
// navigator. options: deleteAction, editAction, saveAction, photo,
// imageUrl, loading. Returns the route; set `route.loading` while busy.
QtObject {
    property Component _route: Component { AvatarEditorDesktopRoute {} }

    function push(context, options) {
        const o = options || {}
        const route = _route.createObject(null, {
            context: context, deleteAction: o.deleteAction || null, editAction: o.editAction || null,
            saveAction: o.saveAction || null, photo: o.photo, imageUrl: o.imageUrl || "",
            loading: o.loading === true
        })
        const facade = AppNavigation.of(context)
        if (facade)
            return facade.push(route)
        const navigator = Nav.Navigation.rootOf(context) || Nav.Navigation.of(context)
        if (!navigator) {
            console.warn("the avatar editor needs a navigator above its opener")
            route.destroy()
            return null
        }
        return navigator.push(route)
    }
}
