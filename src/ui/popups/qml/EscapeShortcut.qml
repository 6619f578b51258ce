import QtQuick
import Quelt.Navigation as Nav

// Escape for one layer of the window: a popup, a sheet, a drawer or a page
// with a back action. It answers only while `active` and while nothing
// drawn over the whole window (a popup or sheet on the window's navigator
// other than `route`) sits above `owner`, so that Escape reaches the top
// layer only: two layers answering at once would make the key ambiguous and
// neither would act.
Shortcut {
    id: shortcut

    // The item the layer belongs to (finds the window's navigator).
    property Item owner: null
    // The layer's own route, when it is one.
    property var route: null
    property bool active: true

    // Read again when the owner is placed in the tree.
    readonly property var _window: owner && owner.parent !== undefined ? Nav.Navigation.rootOf(owner) : null
    readonly property var _top: _window ? _window.currentRoute : null
    readonly property bool covered: _top !== null && _top !== route && !_top.opaque

    sequences: ["Escape"]
    context: Qt.WindowShortcut
    enabled: active && owner !== null && !covered
}
