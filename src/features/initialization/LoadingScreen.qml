import QtQuick
import QtQuick.Shapes
import Quelt.Navigation
import Quelt.Ui

// The start-up page: a violet gradient from the bottom-left corner to the
// top-right one; once the page has stood for 300 ms the logo fades in and
// then breathes gently while start-up runs.
Rectangle {
    id: root

    property bool isReady: false

    objectName: "loadingScreen"
    color: "#741FFF"

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: root.height
                x2: root.width; y2: 0
                GradientStop { position: 0; color: "#DECAFF" }
                GradientStop { position: 1; color: "#741FFF" }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }

    ClockedTimer {
        interval: 300
        running: true
        onTriggered: root.isReady = true
    }

    // The logo fades in and then breathes while start-up runs. Only its
    // opacity moves: a scaled tile shows seams between its shadows.
    AppLogo {
        id: logo
        objectName: "loadingLogo"
        anchors.centerIn: parent
        visible: root.isReady
        opacity: 0
        // Whether the logo animation runs (it loops until the page goes).
        readonly property bool animating: logoAnimation.running

        SequentialAnimation {
            id: logoAnimation
            running: root.isReady
            NumberAnimation { target: logo; property: "opacity"; to: 1; duration: 450; easing.type: Easing.OutCubic }
            SequentialAnimation {
                loops: Animation.Infinite
                PauseAnimation { duration: 600 }
                NumberAnimation { target: logo; property: "opacity"; to: 0.75; duration: 900; easing.type: Easing.InOutSine }
                NumberAnimation { target: logo; property: "opacity"; to: 1; duration: 900; easing.type: Easing.InOutSine }
            }
        }
    }
}
