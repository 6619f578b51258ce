import QtQuick
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Ui as Ui
import Quelt.Features.Chat.GifPicker

// The GIFs or Stickers tab of the emoji popup: a search box over an endless
// masonry grid of trending images (empty search) or search results. A tap
// on an image opens its full-window preview; Send there hands the image's
// address, title and id to `gifCallback`. The popup stays open (locked)
// while the preview is shown.
Item {
    id: root
    objectName: "gifsPopupable"

    // 0 GIFs, 1 stickers.
    property int category: 0
    // (url, name, id)
    property var gifCallback: null
    // lock(true / false): see MessageInputEmojisPopup.
    property var lock: null
    // Where the preview is placed: the window's content by default.
    property Item overlayParent: root.Window.window ? root.Window.window.contentItem : null
    readonly property GifProvider provider: providerHost.viewModel
    property Item preview: null

    ViewModelProvider { id: providerHost; name: "gif_picker" }

    onProviderChanged: start()
    Component.onCompleted: start()
    onCategoryChanged: {
        if (!root.provider)
            return
        root.provider.category = root.category
        root.provider.search(field.text)
    }
    Component.onDestruction: {
        if (root._grabbing && typeof root.lock === "function")
            root.lock(false)
        closePreview()
        if (root.provider)
            root.provider.dispose()
    }

    property bool _started: false
    function start() {
        if (_started || !root.provider)
            return
        _started = true
        root.provider.category = root.category
        root.provider.search("")
    }

    function openPreview(url, title, id) {
        if (root.preview || root._grabbing || !root.overlayParent)
            return
        if (typeof root.lock === "function")
            root.lock(true)
        // The window as it looks now becomes the preview's blurred backdrop:
        // a picture of the outermost item below the overlay's parent (the
        // window's own root item cannot be grabbed from QML).
        let shown = root
        while (shown.parent && shown.parent !== root.overlayParent)
            shown = shown.parent
        root._grabbing = true
        const grabbing = shown.grabToImage(result => {
            root._grabbing = false
            root.showPreview(url, title, id, result)
        })
        if (!grabbing) {
            root._grabbing = false
            root.showPreview(url, title, id, null)
        }
    }
    property bool _grabbing: false
    function showPreview(url, title, id, backdrop) {
        if (root.preview || !root.overlayParent)
            return
        root.preview = previewComponent.createObject(root.overlayParent,
            {url: url, title: title, gifId: id, backdrop: backdrop})
        root.preview.closed.connect(root.closePreview)
        root.preview.send.connect(() => {
            const url = root.preview.url, title = root.preview.title, id = root.preview.gifId
            root.closePreview()
            if (typeof root.gifCallback === "function")
                root.gifCallback(url, title, id)
        })
        root.preview.forceActiveFocus()
    }
    function closePreview() {
        if (!root.preview)
            return
        root.preview.destroy()
        root.preview = null
        if (typeof root.lock === "function")
            root.lock(false)
    }

    Component {
        id: previewComponent
        GifPreviewOverlay { anchors.fill: parent; z: 1200 }
    }

    Rectangle {
        id: searchBox
        width: parent.width
        height: field.height + 16
        color: "transparent"
        Ui.SearchTextField {
            id: field
            objectName: "gifSearchField"
            background: Theme.colors.strokeButtonPrimaryDisabled
            x: 8
            y: 8
            width: parent.width - 16
            onChanged: value => { if (root.provider) root.provider.search(value) }
            onClear: { if (root.provider) root.provider.search("") }
            onClose: { if (root.provider) root.provider.search("") }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.colors.slot146
        }
    }

    GifGridView {
        objectName: "gifGrid"
        anchors { top: searchBox.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        provider: root.provider
        onPreview: (url, title, id) => root.openPreview(url, title, id)
    }
}
