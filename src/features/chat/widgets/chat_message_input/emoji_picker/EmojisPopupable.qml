import QtQuick
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Ui.PopupsCore
import Quelt.Features.Chat.EmojiPicker

// The Emojis tab: a search box over the emoji list, with the category bar
// laid over the list's top. A secondary tap on an emoji opens its context
// menu (which locks the popup and highlights the emoji until it closes).
Item {
    id: root
    objectName: "emojisPopupable"

    property var emojiCallback: null
    property var backspaceCallback: null
    property var lock: null
    readonly property EmojisPickerModel model: modelHost.viewModel
    property Item menu: null
    property string menuEmoji: ""
    property Item overlayParent: root.Window.window ? root.Window.window.contentItem : null

    ViewModelProvider { id: modelHost; name: "emojis_picker" }

    Component.onDestruction: closeMenu()

    function openMenu(kind, emoji, cell) {
        closeMenu()
        if (!root.model || !root.overlayParent)
            return
        const items = root.model.menuItems(kind).map(item => ({
            title: Texts[item.title],
            icon: item.icon,
            attention: item.attention,
            onPressed: () => root.runAction(item.action, kind, emoji)
        }))
        // Right of the cell within the tab, at the cell's height in the window.
        const inTab = cell.mapToItem(root, 0, 0)
        const inWindow = cell.mapToItem(root.overlayParent, 0, 0)
        const tabLeft = root.mapToItem(root.overlayParent, 0, 0).x
        if (typeof root.lock === "function")
            root.lock(true)
        root.menuEmoji = emoji
        root.menu = menuComponent.createObject(root.overlayParent, {
            items: items,
            position: Qt.point(tabLeft + inTab.x + 32, inWindow.y),
            itemSize: Qt.size(32, 36)
        })
        root.menu.hide.connect(root.closeMenu)
    }
    function closeMenu() {
        if (!root.menu)
            return
        root.menu.destroy()
        root.menu = null
        if (typeof root.lock === "function")
            root.lock(false)
        Qt.callLater(() => { if (!root.menu) root.menuEmoji = "" })
    }
    function runAction(action, kind, emoji) {
        closeMenu()
        const notice = root.model.runAction(action, kind, emoji)
        if (notice.kind === "copy") {
            Popups.hideAllSnackBars(root)
            Popups.showCopySnackBar(root, notice.text)
        } else if (notice.kind === "toast") {
            DesktopSnackbar.showText(root, notice.text)
        }
    }

    Component {
        id: menuComponent
        DesktopContextMenuOverlay { objectName: "emojiContextMenu"; z: 1300 }
    }

    Column {
        anchors.fill: parent
        Item {
            width: parent.width
            height: field.height + 16
            Ui.SearchTextField {
                id: field
                objectName: "emojiSearchField"
                background: Theme.colors.strokeButtonPrimaryDisabled
                x: 8
                y: 8
                width: parent.width - 16
                hintText: Texts.chat_emoji_search
                onChanged: value => { if (root.model) root.model.query = value }
                onClear: { if (root.model) root.model.query = "" }
                onClose: { if (root.model) root.model.query = "" }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.colors.slot146
            }
        }
        Item {
            width: parent.width
            height: parent.height - y
            EmojisList {
                id: list
                anchors.fill: parent
                model: root.model
                menuEmoji: root.menuEmoji
                onPicked: emoji => { if (typeof root.emojiCallback === "function") root.emojiCallback(emoji) }
                onMenuRequested: (kind, emoji, cell) => root.openMenu(kind, emoji, cell)
            }
            EmojisCategories {
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 1; rightMargin: 1 }
                model: root.model
                behind: list
                onJump: offset => list.scrollTo(offset)
                onBackspace: { if (typeof root.backspaceCallback === "function") root.backspaceCallback() }
            }
        }
    }
}
