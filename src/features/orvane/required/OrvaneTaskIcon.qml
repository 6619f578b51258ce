import QtQuick

// A step of the track: a circle, green once done, with the task's picture.
Rectangle {
    id: icon
    property string status
    property string image
    signal tapped()

    width: 48
    height: 48
    radius: 24
    color: status === "completed" ? OrvaneColors.completed : OrvaneColors.notCompleted

    Image {
        anchors.centerIn: parent
        width: 28
        height: 28
        sourceSize: Qt.size(56, 56)
        fillMode: Image.PreserveAspectFit
        source: icon.image
        opacity: icon.status === "disabled" ? 0.2 : 1
    }
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: icon.tapped() }
}
