import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// Stands in for a screen that is not part of the application yet: a page
// that names its route. Unless it is the first page of its navigator it has
// a back button (a click, or Tab then Space or Enter), and Escape goes
// back too.
Rectangle {
    id: root

    property string routeName
    property var routeArguments

    readonly property var navigator: parent !== undefined ? Nav.Navigation.of(root) : null
    readonly property var route: parent !== undefined ? Nav.Navigation.routeOf(root) : null
    readonly property bool canGoBack: navigator !== null && navigator.depth > 1

    objectName: "routePlaceholder_" + routeName
    color: Theme.colors.bgPage

    function back() {
        if (root.navigator)
            root.navigator.maybePop()
    }

    Ui.ButtonBack {
        objectName: "routePlaceholderBack"
        x: 8
        y: 8
        visible: root.canGoBack
        onPressed: root.back()
    }

    Text {
        objectName: "routePlaceholderTitle"
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.routeName
        font: Theme.texts.titleLarge.font
        color: Theme.texts.titleLarge.color
    }

    // A placeholder shown as a popup leaves Escape to the popup.
    EscapeShortcut {
        owner: root
        active: root.canGoBack && root.route !== null && root.route.isCurrent && root.route.opaque
        onActivated: root.back()
    }
}
