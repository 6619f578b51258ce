import QtQuick
import Quelt.Ui.Gallery
import Quelt.Ui.Popups
import Quelt.Texts

// The pictures of the Pictures folder as a grid, loaded page by page. The
// caller owns the selection: `selected` maps an asset id to [asset,
// selection number]; `imageTapAction(asset, index, context)` and
// `selectAction(asset)` are its functions. The gallery's provider is
// `provider`, for the preview opened from a tap.
Item {
    id: root
    objectName: "galleryImages"

    property var imageTapAction: null
    property var selectAction: null
    property var selected: ({})
    property bool maxReached: false
    // Empty: the system's Pictures folder.
    property string folder: ""
    readonly property alias provider: imagesProvider

    GalleryImagesProvider {
        id: imagesProvider
        folder: root.folder
        onNotified: {
            if (statusName === "noPermissions")
                Popups.showWarningAlert(root, { title: Texts.gallery_permission_not_accessible })
            else if (statusName === "noImages")
                Popups.showWarningAlert(root, { title: Texts.gallery_no_images_found })
        }
    }
    Component.onDestruction: imagesProvider.dispose()

    GalleryImagesLoading {
        anchors.fill: parent
        visible: imagesProvider.statusName !== "loaded"
    }
    GalleryImagesGrid {
        anchors.fill: parent
        visible: imagesProvider.statusName === "loaded"
        provider: imagesProvider.statusName === "loaded" ? imagesProvider : null
        selected: root.selected
        maxReached: root.maxReached
        onImageTapped: (asset, index) => { if (typeof root.imageTapAction === "function") root.imageTapAction(asset, index, root) }
        onImageSelected: asset => { if (typeof root.selectAction === "function") root.selectAction(asset) }
    }
}
