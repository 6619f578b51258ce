import QtQuick
import QtMultimedia
import Quelt.Core.Theme
import Quelt.Logic.Media
import Quelt.Texts
import Quelt.Ui as Ui

// Takes one photo: the camera's live picture with a shutter and a cancel
// button. Without a working camera (none listed, unplugged, or the camera
// failed) it shows only the title, the camera's own error and the cancel
// button.
Rectangle {
    id: view

    // Whether to open the camera at all; false shows the no-camera state.
    property bool cameraAvailable: false
    // Where the photo is written; the shutter stays off while it is empty.
    property var newPath: function() { return "" }
    // The camera's or the capture's error text once one failed.
    property string failure: ""
    // A capture has been asked for and is not answered yet.
    property bool capturing: false

    // The system's list is read again here: a camera may go away while the
    // view is open, and no camera is opened without a device behind it.
    property bool hasDevice: devices.videoInputs.length > 0
    // The live picture: an item with `ready` and `captureTo(path)` that
    // answers with the view's `captured` or `failure`; the camera's by
    // default.
    property Component liveComponent: cameraComponent

    readonly property bool live: cameraAvailable && hasDevice && failure === ""
    readonly property bool readyForCapture: live && !capturing && liveLoader.item !== null
                                            && liveLoader.item.ready

    signal captured(string path)
    signal cancelled()

    onCaptured: view.capturing = false
    onFailureChanged: if (view.failure !== "") view.capturing = false

    objectName: "cameraCaptureView"
    color: "black"

    MediaDevices { id: devices }

    function shoot() {
        if (!view.readyForCapture)
            return
        const path = view.newPath()
        if (path === "") {
            view.failure = "The photo cannot be saved"
            return
        }
        view.capturing = true
        liveLoader.item.captureTo(path)
    }

    Loader {
        id: liveLoader
        objectName: "cameraLive"
        anchors.fill: parent
        active: view.live
        sourceComponent: view.liveComponent
    }

    Component {
        id: cameraComponent
        Item {
            readonly property bool ready: capture.readyForCapture

            function captureTo(path) { capture.captureToFile(path) }

            CaptureSession {
                camera: Camera {
                    active: true
                    onErrorOccurred: (error, errorString) => view.failure = errorString || "Camera error"
                }
                imageCapture: ImageCapture {
                    id: capture
                    onImageSaved: (requestId, path) => view.captured(path)
                    onErrorOccurred: (requestId, error, message) => view.failure = message || "Capture failed"
                }
                videoOutput: frames.visible ? frames.videoSink : output
            }
            VideoOutput {
                id: output
                anchors.fill: parent
                visible: !frames.visible
                fillMode: VideoOutput.PreserveAspectCrop
            }
            // Drawn by the software renderer (no GPU), the video output
            // stays empty: the frames are shown as images instead.
            VideoFrameItem {
                id: frames
                objectName: "cameraFrames"
                anchors.fill: parent
                visible: GraphicsInfo.api === GraphicsInfo.Software
            }
        }
    }

    Column {
        objectName: "noCamera"
        visible: !view.live
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        spacing: 8

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.account_details_action_take_photo
            font: Theme.texts.titleLarge.font
            color: "white"
        }
        Text {
            objectName: "cameraFailure"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.failure
            font: Theme.texts.bodyLarge.font
            color: "white"
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16

        Ui.ButtonSecondary {
            objectName: "cameraCancel"
            title: Texts.cancel
            onPressed: view.cancelled()
        }
        Ui.ButtonPrimary {
            objectName: "cameraShutter"
            visible: view.live
            title: Texts.account_details_action_take_photo
            isDisabled: !view.readyForCapture
            onPressed: view.shoot()
        }
    }

    Keys.onEscapePressed: view.cancelled()
}
