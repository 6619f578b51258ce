import QtQuick
import Quelt.Features.Call
import Quelt.Ui as Ui

// A video tile whose stream is still connecting.
Rectangle {
    property real spinnerSize: 56
    objectName: "callVideoConnecting"
    anchors.fill: parent
    color: CallColors.tile
    Ui.CircularProgress {
        anchors.centerIn: parent
        size: parent.spinnerSize
        strokeWidth: 2
        color: CallColors.text
    }
}
