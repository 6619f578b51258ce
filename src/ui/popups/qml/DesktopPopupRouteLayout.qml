import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Ui.PopupsCore
import Quelt.Core.Theme
import Quelt.Navigation

// Sizes, rounds and centres a popup's content over a barrier. Above 740 px
// of width the content is a card of at most the route's maxWidth by the
// height less 120 px with 16 px corners; otherwise it covers the window.
// Snack bars raised from inside the popup show in its own messenger, at the
// bottom of the window and no wider than the popup.
Item {
    id: layout
    objectName: "desktopPopupLayout"

    property Route route
    readonly property bool isDesktopPopupLayout: true
    readonly property real maxWidth: route && route.maxWidth !== undefined ? route.maxWidth : 375
    readonly property var limits: PopupGeometry.limits(width, height, maxWidth)
    readonly property Item contentItem: card
    readonly property alias scaffoldMessenger: messenger
    readonly property Item page: route ? route.pageItem : null

    opacity: route ? route.animation : 1

    // Tab stays inside the popup (the kit's controls go round it); from the
    // frame itself, as it opens, Tab goes to its first control and Shift+Tab
    // to its last.
    readonly property bool tabFence: true
    Keys.onTabPressed: event => event.accepted = layout.enterFence(true)
    Keys.onBacktabPressed: event => event.accepted = layout.enterFence(false)
    function enterFence(forward) {
        let next = layout
        for (let step = 0; step < 2000; ++step) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === layout)
                return false
            for (let up = next.parent; up; up = up.parent) {
                if (up === layout) {
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    return true
                }
            }
        }
        return false
    }

    // The screen behind the popup, blurred (sigma 6) under the barrier.
    GaussianBlur {
        id: backdrop
        objectName: "popupBackdropBlur"
        readonly property var below: layout.route && layout.route.navigator ? layout.route.navigator.routeBelow(layout.route) : null
        anchors.fill: parent
        visible: below !== null && below.item !== null && GraphicsInfo.api !== GraphicsInfo.Software
        source: ShaderEffectSource {
            sourceItem: backdrop.visible ? backdrop.below.item : null
            live: true
        }
        deviation: 6
        radius: 18
        samples: 37
        transparentBorder: false
    }

    Rectangle {
        id: barrier
        objectName: "popupBarrier"
        anchors.fill: parent
        color: layout.route && layout.route.context ? Theme.colors.slot15 : "transparent"

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: if (layout.route && layout.route.barrierDismissible) layout.route.close()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Item {
        id: card
        objectName: "desktopPopupCard"
        readonly property real wantedWidth: layout.page && layout.page.implicitWidth > 0 ? layout.page.implicitWidth : layout.limits.maxWidth
        readonly property real wantedHeight: layout.page && layout.page.implicitHeight > 0 ? layout.page.implicitHeight : layout.limits.maxHeight
        readonly property real radius: layout.limits.radius
        width: Math.min(wantedWidth, layout.limits.maxWidth)
        height: Math.min(wantedHeight, layout.limits.maxHeight)
        anchors.centerIn: parent

        // The frames (DesktopPopup, DesktopPopupScaffold) round their own
        // surface by the same breakpoint; content is kept inside the card.
        clip: true

        // Clicks on the card that its content does not take stay on it.
        MouseArea {
            anchors.fill: parent
            z: -1
            acceptedButtons: Qt.AllButtons
        }
    }

    Binding { target: layout.page; property: "width"; value: card.width; when: layout.page !== null }
    Binding { target: layout.page; property: "height"; value: card.height; when: layout.page !== null }

    // Escape closes the popup on top, as a click on the barrier would (guards
    // inside the popup are asked first).
    EscapeShortcut {
        owner: layout
        active: layout.route !== null && layout.route.isCurrent && !layout.route.reversing
        onActivated: layout.route.navigator.maybePop()
    }

    SnackBarHost {
        id: messenger
        objectName: "popupSnackBarHost"
        width: Math.min(layout.maxWidth, layout.width)
        height: layout.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
