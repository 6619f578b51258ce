import QtQuick
import QtQuick.Dialogs
import Quelt.Features.Chat.Message

// Serves a SaveFileDialog with the system's save dialog: the suggested name
// filled in, the chosen file answered, a dismissed dialog cancelled.
Item {
    id: root

    property SaveFileDialog requests: null

    Connections {
        target: root.requests
        function onSaveRequested(title, suggestedName) {
            dialog.title = title
            dialog.selectedFile = dialog.currentFolder + "/" + encodeURIComponent(suggestedName)
            dialog.open()
        }
    }

    FileDialog {
        id: dialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        parentWindow: root.Window.window
        onAccepted: if (root.requests) root.requests.answer(selectedFile)
        onRejected: if (root.requests) root.requests.cancel()
    }
}
