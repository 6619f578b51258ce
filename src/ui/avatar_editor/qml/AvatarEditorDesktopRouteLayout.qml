import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Ui.Popups

// The editor's route over the whole window: the screen behind it blurred
// (sigma 6) under the barrier, the editor on top.
Item {
    id: layout
    objectName: "avatarEditorLayout"

    property Route route
    readonly property Item contentItem: content
    readonly property Item page: route ? route.pageItem : null

    opacity: route ? route.animation : 1

    GaussianBlur {
        id: backdrop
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
        objectName: "avatarEditorBarrier"
        anchors.fill: parent
        color: Theme.colors.slot15
        Accessible.role: Accessible.Pane
        Accessible.name: "AvatarEditorPopup"
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    Item {
        id: content
        anchors.fill: parent
    }

    // Escape is Cancel (a busy editor stays, as its buttons do).
    EscapeShortcut {
        owner: layout
        active: layout.route !== null && layout.route.isCurrent && !layout.route.reversing
                && !layout.route.loading && !(layout.page && layout.page.editor && layout.page.editor.saving)
        onActivated: layout.route.navigator.maybePop()
    }

    Binding { target: layout.page; property: "width"; value: content.width; when: layout.page !== null }
    Binding { target: layout.page; property: "height"; value: content.height; when: layout.page !== null }
}
