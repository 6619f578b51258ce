import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.GifPicker
import Quelt.Features.Chat.EmojiPicker

// The composer's emoji popup: the Emojis, GIFs and Stickers tabs in a panel
// at the bottom left of the window. It only reports picks. The pointer
// leaving the panel closes it, except while it is locked: a context menu or
// the GIF preview locks it (`lock(true)` at once, `lock(false)` after the
// current frame, so the closing of the menu cannot close the popup too).
DesktopPopupOverlay {
    id: root
    objectName: "emojisPopup"

    property var hideCallback: null
    property var emojiCallback: null
    // (url, name, id)
    property var gifCallback: null
    property var backspaceCallback: null
    // Insets from the window's edges; only sides above 0 count.
    property var position: ({})
    property int selectedTab: 0
    property bool locked: false
    property bool _closing: false

    function lock(value) {
        if (value)
            root.locked = true
        else
            Qt.callLater(() => { root.locked = false })
    }
    function close() {
        root.hide().then(() => { if (typeof root.hideCallback === "function") root.hideCallback() })
    }

    z: 1000
    growFrom: Qt.AlignBottom | Qt.AlignLeft
    padding: ({left: 16, top: 32, right: 16, bottom: 32})
    panelLeft: root.position.left > 0 ? root.position.left : (root.position.right > 0 ? undefined : 0)
    panelRight: root.position.right > 0 ? root.position.right : undefined
    panelTop: root.position.top > 0 ? root.position.top : undefined
    panelBottom: root.position.bottom > 0 ? root.position.bottom : (root.position.top > 0 ? undefined : 0)
    // While the panel still grows it moves under a resting pointer: only a
    // pointer leaving the grown panel closes it.
    property bool _grown: false
    onProgressChanged: if (progress >= 1) _grown = true

    Item {
        anchors.fill: parent
        // Watches the pointer over the whole panel, also while it is over
        // the tabs' own controls (which take hover from the panel itself).
        HoverHandler {
            id: pointer
            onHoveredChanged: {
                if (!hovered && root._grown && !root.locked && !root._closing) {
                    root._closing = true
                    root.close()
                }
            }
        }
        Loader {
            id: tab
            anchors { fill: parent; bottomMargin: tabs.height }
            sourceComponent: root.selectedTab === 0 ? emojisTab : gifsTab
        }
        Component {
            id: emojisTab
            EmojisPopupable {
                emojiCallback: root.emojiCallback
                backspaceCallback: root.backspaceCallback
                lock: value => root.lock(value)
            }
        }
        Component {
            id: gifsTab
            GifsPopupable {
                category: root.selectedTab === 2 ? 1 : 0
                gifCallback: root.gifCallback
                lock: value => root.lock(value)
            }
        }
        // The tab row over the bottom edge: square top, rounded bottom.
        Item {
            id: tabs
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 1; rightMargin: 1; bottomMargin: 1 }
            height: 40
            clip: true
            Rectangle {
                anchors { fill: parent; topMargin: -16 }
                radius: 16
                color: Theme.colors.slot4
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.colors.slot146
            }
            ChatTabs {
                objectName: "emojiPopupTabs"
                anchors.fill: parent
                titles: [Texts.chat_emoji_emoji_tab, Texts.chat_emoji_gifs_tab, Texts.chat_emoji_stickers_tab]
                selectedIndex: root.selectedTab
                onSelected: index => root.selectedTab = index
            }
        }
    }
}
