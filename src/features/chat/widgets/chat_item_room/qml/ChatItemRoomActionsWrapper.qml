import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups

// The row menu: Mute or Unmute, then Delete, at the point of a right click,
// kept inside the window. The row is highlighted while the menu is open.
Item {
    id: root

    property bool isMuted: false
    property bool canMute: true
    property bool canDelete: true
    readonly property bool highlighted: menu !== null
    property var menu: null

    signal muteChosen()
    signal deleteChosen()

    function menuHeight() {
        return (root.canMute ? 44 : 0) + (root.canDelete ? 44 : 0)
    }

    // Places the menu's top at the click, moved up when it would leave the
    // window; its left edge likewise once its width is known.
    function openAt(x, y) {
        if (!root.enabled || root.menuHeight() === 0 || root.menu !== null)
            return
        const window = root.Window.window
        if (!window)
            return
        const height = root.menuHeight()
        const top = y + height > window.height ? window.height - height : y
        const items = []
        if (root.canMute)
            items.push({ title: root.isMuted ? Texts.unmute : Texts.mute, icon: root.isMuted ? 0xE905 : 0xE906,
                         iconFamily: "AppIcons24", onPressed: () => root.choose(root.muteChosen) })
        if (root.canDelete)
            items.push({ title: Texts.delete_, icon: 0xE976, iconFamily: "AppIcons24", attention: true,
                         onPressed: () => root.choose(root.deleteChosen) })
        root.menu = overlay.createObject(window.contentItem, {
            items: items, edgeLeft: x, edgeTop: top,
            adjustPosition: size => x + size.width > window.width
                                    ? { left: window.width - size.width, top: top } : null
        })
        root.menu.hide.connect(root.close)
    }

    function choose(action) {
        root.close()
        action()
    }

    function close() {
        if (root.menu) {
            root.menu.destroy()
            root.menu = null
        }
    }

    Component.onDestruction: close()

    Component {
        id: overlay
        DesktopContextMenuFixedPositionOverlay {
            objectName: "chatRoomItemMenu"
            z: 10000
        }
    }
}
