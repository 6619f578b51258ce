import QtQuick
import Quelt.Ui.Popups as Popups

// The conversation's menu: the kit's app menu hanging under the app bar's
// right end; a tap outside or Escape closes it, and the keyboard goes back
// where it was.
Popups.AppMenuPopUp {
    id: menu
    objectName: "conversationMenu"
    visible: open && entries.length > 0
    z: 50

    property bool open: false
    property real topOffset: 48
    // [{ key, text }]
    property var entries: []
    property Item focusBefore: null

    onVisibleChanged: {
        if (visible) {
            focusBefore = menu.Window.activeFocusItem
            menu.forceActiveFocus()
        } else {
            const back = focusBefore
            focusBefore = null
            if (back && back.visible)
                back.forceActiveFocus()
        }
    }
    Keys.onShortcutOverride: event => {
        if (event.key === Qt.Key_Escape)
            event.accepted = true
    }
    Keys.onEscapePressed: event => {
        event.accepted = true
        menu.close()
    }

    signal chosen(string key)
    signal closed()

    // The screens hand a new list whenever their header changes (presence,
    // typing, sync); rows are made again only when what they say changes,
    // so a press is never lost to a row rebuilt under the pointer.
    property var shownEntries: []
    onEntriesChanged: {
        if (JSON.stringify(entries) !== JSON.stringify(shownEntries))
            shownEntries = entries
    }
    Component.onCompleted: shownEntries = entries

    anchorItem: barEnd
    items: shownEntries.map(entry => ({
        title: entry.text,
        objectName: "conversationMenu_" + entry.key,
        onPressed: () => menu.chosen(entry.key)
    }))
    onClose: menu.closed()

    // Where the app bar ends: the menu hangs 8 pixels below it.
    Item {
        id: barEnd
        width: 1
        height: menu.topOffset
    }
}
