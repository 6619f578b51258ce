import QtQuick
import QtQuick.Shapes
import Quelt.Core.Theme

// An indeterminate circular progress indicator: a rotating arc.
Item {
    id: root

    property real size: 56
    property real strokeWidth: 3
    property color color: Theme.colors.slot129
    property bool running: visible

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Loading")

    Shape {
        id: shape
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.SquareCap
            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: (root.size - root.strokeWidth) / 2
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1400
            loops: Animation.Infinite
            running: root.running
        }
    }
}
