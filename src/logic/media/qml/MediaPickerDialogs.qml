import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quelt.Core.Theme
import Quelt.Logic.Media
import Quelt.Texts
import Quelt.Ui as Ui

// Serves the window's picker: the system's file dialog for each file pick,
// the save dialog for each save, the capture view over the whole window for each camera
// photo.
Item {
    id: dialogs

    property MediaPicker picker: null
    // The capture view's popup is open.
    readonly property bool capturing: capturePopup.visible
    // Where the capture view comes from; loaded on demand.
    property url cameraViewUrl: Qt.resolvedUrl("CameraCaptureView.qml")

    readonly property string imageFilter: "Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif)"
    readonly property string videoFilter: "Videos (*.mp4 *.m4v *.mov *.webm *.mkv *.avi *.3gp)"
    readonly property string mediaFilter: "Images and videos (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif"
                                          + " *.mp4 *.m4v *.mov *.webm *.mkv *.avi *.3gp)"

    Connections {
        target: dialogs.picker
        function onPickRequested(kind, multiple) { dialogs.pick(kind, multiple) }
        function onCaptureRequested() { dialogs.capture() }
        function onSaveRequested(title, suggestedName) { dialogs.save(title, suggestedName) }
        // Answered or cancelled from elsewhere (a newer request): nothing
        // is waiting for the dialog any more.
        function onSaveAnswered(path) { saveDialog.close() }
        // An answer, or a newer request that cancelled this one, ends the view.
        function onCaptureAnswered(path) {
            capturePopup.close()
        }
    }

    // The requests, also for a window that makes this item at its first
    // request and so hands that one on itself.
    function pick(kind, multiple) {
        if (kind === MediaPicker.Images) {
            fileDialog.nameFilters = [dialogs.imageFilter]
            fileDialog.currentFolder = dialogs.picker.picturesFolder()
        } else if (kind === MediaPicker.Media) {
            fileDialog.nameFilters = [dialogs.mediaFilter, dialogs.imageFilter, dialogs.videoFilter]
            fileDialog.currentFolder = dialogs.picker.picturesFolder()
        } else {
            fileDialog.nameFilters = ["All files (*)"]
        }
        fileDialog.fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
        fileDialog.open()
    }
    function capture() {
        capturePopup.open()
    }
    function save(title, suggestedName) {
        saveDialog.title = title
        if (saveDialog.folderPath === "")
            saveDialog.currentFolder = dialogs.picker.saveFolder()
        saveDialog.fileName = suggestedName
        saveDialog.open()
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

    SaveFileDialog {
        id: saveDialog
        objectName: "saveFileDialog"
        onAccepted: if (dialogs.picker) dialogs.picker.answerSave(selectedFile)
        onRejected: if (dialogs.picker) dialogs.picker.cancelSave()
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

        // The capture view needs the multimedia module, an optional part of
        // the system: it is loaded from its file when a capture is asked for,
        // and without the module the popup says that the camera is
        // unavailable and offers only cancel.
        contentItem: Item {
            Loader {
                id: cameraLoader
                objectName: "cameraLoader"
                anchors.fill: parent
                focus: true
                onStatusChanged: if (status === Loader.Error)
                    console.warn("The camera is unavailable: its view cannot be loaded")
            }
            Connections {
                target: cameraLoader.item
                ignoreUnknownSignals: true
                function onCaptured(path) { dialogs.picker.answerCapture(path) }
                function onCancelled() { dialogs.picker.cancelCapture() }
            }
            Rectangle {
                objectName: "cameraUnavailable"
                anchors.fill: parent
                visible: cameraLoader.status === Loader.Error
                color: "black"
                focus: visible
                Keys.onEscapePressed: capturePopup.close()

                Text {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 360)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Texts.camera_unavailable
                    font: Theme.texts.titleLarge.font
                    color: "white"
                }
                Ui.ButtonSecondary {
                    objectName: "cameraUnavailableCancel"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 24
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: Texts.cancel
                    onPressed: capturePopup.close()
                }
            }
        }
        onAboutToShow: cameraLoader.setSource(dialogs.cameraViewUrl, {
            "focus": true,
            "cameraAvailable": dialogs.picker !== null && dialogs.picker.hasCamera(),
            "newPath": () => dialogs.picker.newCapturePath()
        })
        onAboutToHide: cameraLoader.source = ""
    }
}
