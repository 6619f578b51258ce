.pragma library

// Keyboard focus that stays inside an open popup, sheet or drawer: an item
// with `tabFence: true` (and shown) keeps Tab and Shift+Tab going round its
// own controls. The kit's focusable controls ask `move` on Tab; a fence that
// holds the focus itself (just opened) asks `enter`.

function inside(item, fence) {
    for (let up = item; up; up = up.parent) {
        if (up === fence)
            return true
    }
    return false
}

function fenceOf(item) {
    for (let up = item ? item.parent : null; up; up = up.parent) {
        if (up.tabFence === true && up.visible)
            return up
    }
    return null
}

// The next control from `from` in Tab order (Shift+Tab when not forward)
// that lies inside `fence`; the window's chain wraps round, so it comes back
// into the fence. Null when the fence holds nothing to focus.
function nextInside(from, fence, forward) {
    let next = from
    for (let step = 0; step < 2000; ++step) {
        next = next.nextItemInFocusChain(forward)
        if (!next || next === from)
            return null
        if (next !== fence && inside(next, fence))
            return next
    }
    return null
}

function focusOn(item, forward) {
    item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
}

// Tab on a control: true (the key taken) when a fence around it decided
// where the focus goes.
function move(item, forward) {
    const fence = fenceOf(item)
    if (!fence)
        return false
    const next = nextInside(item, fence, forward)
    if (!next)
        return false
    focusOn(next, forward)
    return true
}

// Tab on the fence itself: its first control (its last with Shift+Tab).
function enter(fence, forward) {
    const next = nextInside(fence, fence, forward)
    if (!next)
        return false
    focusOn(next, forward)
    return true
}
