import QtQuick
import Quelt.Features.Call

// Dark shades over the top and bottom 30 % of the picture, so the bars stay
// readable; they slide out with the bars.
Item {
    id: root
    property real hidden: 0
    readonly property real hiddenEased: hidden < 0.5 ? 2 * hidden * hidden : 1 - Math.pow(-2 * hidden + 2, 2) / 2
    anchors.fill: parent

    Rectangle {
        width: parent.width
        height: parent.height * 0.3
        transform: Translate { y: -height * root.hiddenEased }
        gradient: Gradient {
            GradientStop { position: 0; color: CallColors.shade }
            GradientStop { position: 1; color: CallColors.clear }
        }
    }
    Rectangle {
        width: parent.width
        height: parent.height * 0.3
        y: parent.height - height
        transform: Translate { y: height * root.hiddenEased }
        gradient: Gradient {
            GradientStop { position: 0; color: CallColors.clear }
            GradientStop { position: 1; color: CallColors.shade }
        }
    }
}
