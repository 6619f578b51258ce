import QtQuick
import Quelt.Features.Call
import Qt5Compat.GraphicalEffects

// What lies behind `band`, blurred (sigma 12) under an 80 % black tint and
// clipped to the band. Without a GPU the blur is left out (Qt Quick's
// software renderer runs no shader effects) and the tint stands alone.
Item {
    id: root
    property Item source: null
    property Item band: null
    clip: true

    GaussianBlur {
        objectName: "callBlur"
        anchors.fill: parent
        visible: root.source !== null && GraphicsInfo.api !== GraphicsInfo.Software
        source: ShaderEffectSource {
            sourceItem: parent.visible ? root.source : null
            sourceRect: root.band && root.source ? root.band.mapToItem(root.source, 0, 0, root.width, root.height) : Qt.rect(0, 0, 0, 0)
            live: true
        }
        deviation: 12
        radius: 36
        samples: 73
    }
    Rectangle {
        anchors.fill: parent
        color: CallColors.bandTint
    }
}
