import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quelt.Logic.Media

// Serves the window's picker: the system's file dialog for each file pick,
// the capture view over the whole window for each camera photo.
Item {
    id: dialogs

    property MediaPicker picker: null
    // The capture view's popup is open.
    readonly property bool capturing: capturePopup.visible

    Connections {
        target: dialogs.picker
        function onPickRequested(kind, multiple) {
            fileDialog.nameFilters = kind === MediaPicker.Images
                ? ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"] : ["All files (*)"]
            fileDialog.fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
            fileDialog.open()
        }
        function onCaptureRequested() {
            capturePopup.open()
        }
        // An answer, or a newer request that cancelled this one, ends the view.
        function onCaptureAnswered(path) {
            capturePopup.close()
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        // Followed, so the dialog finds its window also when this item was
        // made before it was placed in one.
        parentWindow: dialogs.Window.window
        onAccepted: if (dialogs.picker) dialogs.picker.answer(selectedFiles)
        onRejected: if (dialogs.picker) dialogs.picker.cancel()
    }

    Popup {
        id: capturePopup
        objectName: "capturePopup"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        // Closed by Escape or from outside: nothing was taken.
        onClosed: if (dialogs.picker) dialogs.picker.cancelCapture()

        contentItem: Loader {
            active: capturePopup.visible
            sourceComponent: CameraCaptureView {
                focus: true
                cameraAvailable: dialogs.picker !== null && dialogs.picker.hasCamera()
                newPath: () => dialogs.picker.newCapturePath()
                onCaptured: path => dialogs.picker.answerCapture(path)
                onCancelled: dialogs.picker.cancelCapture()
            }
        }
    }
}
