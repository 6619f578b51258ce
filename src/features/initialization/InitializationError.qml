import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui

// Shown when the accounts or the core services could not be started. There
// is nothing to retry here: the user restarts the application.
Rectangle {
    objectName: "initializationError"
    color: Theme.colors.bgPage

    Flickable {
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        contentHeight: process.implicitHeight
        ScrollBar.vertical: ScrollBar {}

        AppProcess {
            id: process
            width: parent.width
            anchors.verticalCenter: parent.height > implicitHeight ? parent.verticalCenter : undefined
            status: AppProcessStatus.Error
            title: Texts.initialization_error_title
            description: Texts.initialization_error_description
        }
    }
}
