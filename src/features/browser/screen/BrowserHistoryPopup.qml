import QtQuick
import QtQuick.Window
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups

// The history as a desktop popup from the app bar's history button. Its
// header menu clears the history together with every tab profile's cache
// and cookies; the popup stays open and shows the empty history.
DesktopPopup {
    id: root
    objectName: "browserHistoryPopup"

    property QtObject screenModel: null
    property var menu: null

    title: Texts.browser_history
    showClose: true
    backAction: wide ? null : () => root.close()
    padding: ({left: 0, top: 48, right: 0, bottom: 12})
    actions: [{icon: 0xE94C, family: "AppIcons24", objectName: "browserHistoryMenuButton",
               onPressed: position => root.openMenu(false, position)}]
    fullScreenActions: [{icon: 0xE94C, family: "AppIcons24", objectName: "browserHistoryMenuButtonFull",
                         onPressed: position => root.openMenu(true, position)}]

    function close() {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop()
    }

    // Covering the window, the menu opens 52 px down and 8 px from the
    // right; as a card, 52 px below and 120 px left of the menu button.
    function openMenu(fullScreen, position) {
        hideMenu()
        const window = root.Window.window
        if (!window)
            return
        const known = position !== undefined && position !== null
        const edges = fullScreen ? { edgeTop: 52, edgeRight: 8 }
                                 : { edgeTop: (known ? position.y : 0) + 52, edgeLeft: (known ? position.x : 48) - 120 }
        edges.items = [{ title: Texts.clear_all, icon: 0xE976, iconFamily: "AppIcons24", attention: true,
                         onPressed: () => root.cleanAll() }]
        root.menu = menuOverlay.createObject(window.contentItem, edges)
        root.menu.hide.connect(root.hideMenu)
    }
    function hideMenu() {
        if (root.menu) {
            root.menu.destroy()
            root.menu = null
        }
    }
    function cleanAll() {
        hideMenu()
        if (root.screenModel)
            root.screenModel.clearAll()
    }
    Component.onDestruction: hideMenu()

    Component {
        id: menuOverlay
        DesktopContextMenuFixedPositionOverlay { objectName: "browserHistoryMenu"; z: 10000 }
    }

    BrowserHistoryView {
        width: parent ? parent.width : 0
        height: implicitHeight
        screenModel: root.screenModel
        onChosen: root.close()
    }
}
