pragma Singleton
import QtQuick
import Quelt.Ui.Popups

// Opens a context menu of {title, icon, iconFamily, onPressed} entries over
// the whole window, next to a point of an item; one at a time for all
// message texts.
QtObject {
    id: root

    property Item menu: null
    readonly property bool shown: menu !== null

    property Component overlay: Component {
        DesktopContextMenuOverlay {
            objectName: "messageTextMenu"
            z: 1000
        }
    }

    function open(items, from, x, y) {
        close()
        const host = from.Window.window ? from.Window.window.contentItem : null
        if (!host)
            return
        const p = from.mapToItem(host, x, y)
        menu = overlay.createObject(host, {items: items, position: Qt.point(p.x, p.y)})
        menu.hide.connect(root.close)
    }
    function close() {
        if (menu) {
            menu.destroy()
            menu = null
        }
    }
}
