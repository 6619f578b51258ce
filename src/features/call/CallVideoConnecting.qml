import QtQuick
import Quelt.Ui as Ui

// A video tile whose stream is still connecting.
Rectangle {
    property real spinnerSize: 56
    objectName: "callVideoConnecting"
    anchors.fill: parent
    color: "#FF222222"
    Ui.CircularProgress {
        anchors.centerIn: parent
        size: parent.spinnerSize
        strokeWidth: 2
        color: "#FFFFFFFF"
    }
}
