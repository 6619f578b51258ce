import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// A chosen GIF over the whole window: the image fitted inside the window
// (nothing until it has loaded) on a dimmed backdrop, a back button at the
// top left and Send at the bottom. A tap elsewhere, back or Escape close it.
FocusScope {
    id: root
    objectName: "gifPreview"

    property url url
    property string title
    property string gifId
    // A picture of the window taken when the preview opened (a grab
    // result), shown blurred behind the image; none: only the dimming.
    property var backdrop: null
    signal closed()
    signal send()

    focus: true
    Keys.onEscapePressed: event => { event.accepted = true; root.closed() }
    Keys.onBackPressed: event => { event.accepted = true; root.closed() }

    Image {
        id: backdropImage
        objectName: "gifPreviewBackdropImage"
        anchors.fill: parent
        source: root.backdrop ? root.backdrop.url : ""
        visible: false
    }
    FastBlur {
        objectName: "gifPreviewBackdrop"
        anchors.fill: parent
        source: backdropImage
        radius: 24
        visible: root.backdrop !== null
    }
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.4
    }
    MouseArea {
        objectName: "gifPreviewOutside"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: root.closed()
    }
    AnimatedImage {
        objectName: "gifPreviewImage"
        anchors.fill: parent
        source: root.url
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        visible: status === Image.Ready
    }
    Ui.ButtonBack {
        objectName: "gifPreviewBack"
        x: 12
        y: 8
        width: 48
        height: 48
        onPressed: root.closed()
    }
    Ui.ButtonPrimary {
        objectName: "gifPreviewSend"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 12 }
        title: Texts.send
        onPressed: root.send()
    }
}
