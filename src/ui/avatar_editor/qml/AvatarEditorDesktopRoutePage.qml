import QtQuick
import Quelt.Navigation as Nav

// The page of the editor's route: the editor, fed from the route.
Item {
    id: page

    readonly property var route: Nav.Navigation.routeOf(page)
    readonly property Item editor: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        active: page.route !== null
        sourceComponent: AvatarEditorDesktop {
            deleteAction: page.route.deleteAction
            editAction: page.route.editAction
            saveAction: page.route.saveAction
            photo: page.route.photo
            imageUrl: page.route.imageUrl
            loading: page.route.loading
        }
    }
}
