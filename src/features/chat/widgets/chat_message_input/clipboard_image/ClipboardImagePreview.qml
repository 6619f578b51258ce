import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Composer

// A pasted image over the whole window before it is sent: the picture fit
// to be seen whole (wheel or pinch to zoom, drag to pan), a top bar with
// back and a bottom bar with send. A tap on the picture hides or shows both
// bars (200 ms). `finished` comes once: true for send, false for back or
// Escape. A picture that cannot be decoded stays invisible; send still
// answers true.
Rectangle {
    id: page
    objectName: "clipboardImagePreview"

    property var bytes
    signal finished(bool send)

    property bool barsHidden: false
    property bool _done: false
    // 0: bars shown, 1: bars hidden.
    property real barsProgress: 0

    color: "#FF0F0F0F"
    focus: true
    Keys.onEscapePressed: page.close(false)

    function close(send) {
        if (page._done)
            return
        page._done = true
        page.finished(send)
    }
    function toggleBars() {
        if (barsAnimation.running)
            return
        page.barsHidden = !page.barsHidden
        barsAnimation.to = page.barsHidden ? 1 : 0
        barsAnimation.start()
    }

    NumberAnimation {
        id: barsAnimation
        target: page
        property: "barsProgress"
        duration: 200
        easing.type: Easing.Linear
    }

    // Takes every pointer event under the page.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }

    Flickable {
        id: viewer
        objectName: "clipboardImageViewer"
        anchors.fill: parent
        property real zoom: 1
        contentWidth: width * zoom
        contentHeight: height * zoom
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        function zoomAt(factor, point) {
            const next = Math.max(1, Math.min(8, zoom * factor))
            const ratio = next / zoom
            const x = (contentX + point.x) * ratio - point.x
            const y = (contentY + point.y) * ratio - point.y
            zoom = next
            contentX = Math.max(0, Math.min(contentWidth - width, x))
            contentY = Math.max(0, Math.min(contentHeight - height, y))
        }

        EncodedImage {
            id: picture
            objectName: "clipboardImage"
            width: viewer.contentWidth
            height: viewer.contentHeight
            bytes: page.bytes !== undefined ? page.bytes : new ArrayBuffer(0)
            fillMode: EncodedImage.Fit
            opacity: status === EncodedImage.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        }
        WheelHandler {
            target: null
            acceptedModifiers: Qt.NoModifier | Qt.ControlModifier
            onWheel: event => viewer.zoomAt(event.angleDelta.y > 0 ? 1.2 : 1 / 1.2, Qt.point(event.x, event.y))
        }
        PinchHandler {
            target: null
            property real last: 1
            onActiveChanged: last = 1
            onActiveScaleChanged: {
                viewer.zoomAt(activeScale / last, centroid.position)
                last = activeScale
            }
        }
        TapHandler {
            objectName: "clipboardImageTap"
            onTapped: page.toggleBars()
        }
    }

    Rectangle {
        id: appBar
        objectName: "clipboardImagePreviewAppBar"
        width: parent.width
        height: 48
        y: -height * page.barsProgress
        color: "#99000000"
        Item {
            objectName: "clipboardImagePreviewBack"
            width: 48
            height: 48
            QueltIcon {
                anchors.centerIn: parent
                family: "QueltIcons24"
                codePoint: 59501
                size: 24
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: page.close(false)
            }
        }
    }

    Rectangle {
        id: bottomBar
        objectName: "clipboardImagePreviewBottomBar"
        width: parent.width
        height: 56
        y: page.height - height + height * page.barsProgress
        color: "#99000000"
        Rectangle {
            objectName: "clipboardImagePreviewSend"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: 40
            height: 40
            radius: 20
            color: Theme.colors.slot126
            QueltIcon {
                anchors.centerIn: parent
                family: "QueltIcons24"
                codePoint: 59505
                size: 24
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: page.close(true)
            }
        }
    }
}
