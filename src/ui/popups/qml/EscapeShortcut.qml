import QtQuick

// Escape for one layer of the window: a popup, a sheet, a drawer or a page
// with a back action. It answers only while `active` and while `owner` sits
// in the top route of every navigator around it, so that Escape reaches the
// top layer only: two layers answering at once would make the key ambiguous
// and neither would act.
Shortcut {
    id: shortcut

    // The item the layer belongs to.
    property Item owner: null
    property bool active: true

    // True when some navigator around the owner shows another route on top.
    readonly property bool covered: _coveredNow(owner)

    function _coveredNow(item) {
        if (!item)
            return false
        let child = item
        for (let p = item.parent; p; p = p.parent) {
            // A navigator: the owner's branch holds the top route's page (a
            // page, or a frame such as a popup around it), or another route
            // lies over it.
            if (p.currentItem !== undefined && p.routeBelow !== undefined) {
                let top = p.currentItem
                while (top && top !== child && top !== p)
                    top = top.parent
                if (top !== child)
                    return true
            }
            child = p
        }
        return false
    }

    sequences: ["Escape"]
    context: Qt.WindowShortcut
    enabled: active && owner !== null && !covered
}
