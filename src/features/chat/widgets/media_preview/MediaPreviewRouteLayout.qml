import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Navigation
import Quelt.Ui.Popups

// The preview's route: the screen behind it blurred (sigma 6) under a dark
// barrier, the preview on top; Escape closes it.
Item {
    id: layout
    objectName: "mediaPreviewLayout"

    property Route route
    readonly property Item contentItem: content
    readonly property Item page: route ? route.pageItem : null

    opacity: route ? route.animation : 1

    GaussianBlur {
        id: backdrop
        readonly property var below: layout.route && layout.route.navigator
                                     ? layout.route.navigator.routeBelow(layout.route) : null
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
        objectName: "mediaPreviewBarrier"
        anchors.fill: parent
        color: "#B3000000"
        Accessible.role: Accessible.Pane
        Accessible.name: "MediaPreviewPopup"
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

    EscapeShortcut {
        owner: layout
        active: layout.route !== null && layout.route.isCurrent && !layout.route.reversing
        onActivated: layout.route.navigator.maybePop()
    }

    Binding { target: layout.page; property: "width"; value: content.width; when: layout.page !== null }
    Binding { target: layout.page; property: "height"; value: content.height; when: layout.page !== null }
}
