import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui

// A tile that stands for an attachment being built.
Rectangle {
    id: root
    objectName: "attachmentSelectedItemProcess"
    width: 96
    height: 96
    radius: 12
    color: Theme.colors.slot10

    Ui.CircularProgress {
        anchors.centerIn: parent
        size: 28
        strokeWidth: 2
        color: Theme.colors.slot129
    }
}
