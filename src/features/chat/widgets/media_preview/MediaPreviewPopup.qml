import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Chat.MediaPreview

// The full-window preview of one image message: the full file at
// scale-down fit, zoomed and panned by one transform (buttons, wheel,
// pinch, drag), a top bar with zoom and close and a bottom bar with the
// sender, the time, forward and a menu of copy and save. A tap on the image
// slides both bars out or back.
Item {
    id: popup
    objectName: "mediaPreviewPopup"

    property var event: ({})
    property string roomName
    property string senderName
    property date time
    readonly property alias viewModel: model
    readonly property alias zoom: zoomState
    property bool actionsVisible: true
    property Item contextMenu: null
    // The image layer: loading, shown, or empty (nothing came back).
    readonly property bool decodeFailed: fullImage.status === Image.Error

    // Closes the preview and, for forward, hands the message on.
    signal forwardRequested(var event)

    focus: true

    MediaPreviewViewModel {
        id: model
        event: popup.event
        roomName: popup.roomName
        senderName: popup.senderName
        time: popup.time
        onCopied: (image, name) => {
            if (image)
                Popups.showSnackBar(popup, Texts.chats_copy_file_success)
            else
                Popups.showCopySnackBar(popup, name)
        }
        onSaved: Popups.showSnackBar(popup, Texts.chats_save_file_success)
        onFailed: message => Popups.showErrorAlert(popup, message, true)
    }

    MediaPreviewZoom {
        id: zoomState
        viewport: Qt.size(popup.width, popup.height)
    }

    // The image layer, the window's size, moved by the transform.
    Item {
        id: imageLayer
        objectName: "mediaPreviewImageLayer"
        width: popup.width
        height: popup.height
        transform: Matrix4x4 { matrix: zoomState.transform }

        Image {
            id: fullImage
            objectName: "mediaPreviewImage"
            // Scale-down fit: never drawn larger than it was decoded.
            readonly property real fit: implicitWidth > 0 && implicitHeight > 0
                ? Math.min(1, popup.width / implicitWidth, popup.height / implicitHeight) : 1
            anchors.centerIn: parent
            width: implicitWidth * fit
            height: implicitHeight * fit
            asynchronous: true
            cache: false
            source: model.fullSource
            sourceSize: Qt.size(Math.max(1, Math.ceil(popup.width * Screen.devicePixelRatio)),
                                Math.max(1, Math.ceil(popup.height * Screen.devicePixelRatio)))
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        }
        // Once the user zooms in, the picture is decoded again at up to the
        // largest zoom's resolution and laid over the first one when ready,
        // so the zoomed view stays sharp while the preview opened fast.
        Image {
            id: detail
            objectName: "mediaPreviewDetail"
            property bool requested: false
            readonly property bool wanted: zoomState.scale > 1.01 && fullImage.status === Image.Ready
            onWantedChanged: if (wanted) requested = true
            anchors.fill: fullImage
            asynchronous: true
            cache: false
            source: requested ? model.fullSource : ""
            sourceSize: Qt.size(Math.max(1, Math.ceil(fullImage.width * zoomState.maximumScale * Screen.devicePixelRatio)),
                                Math.max(1, Math.ceil(fullImage.height * zoomState.maximumScale * Screen.devicePixelRatio)))
            visible: status === Image.Ready
        }
        // A full file that does not decode: the thumbnail, else a notice.
        Image {
            objectName: "mediaPreviewThumbnail"
            anchors.fill: parent
            visible: popup.decodeFailed && model.thumbnailSource.length > 0
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            source: visible ? model.thumbnailSource : ""
        }
        Text {
            objectName: "mediaPreviewReadError"
            anchors.centerIn: parent
            visible: popup.decodeFailed && model.thumbnailSource.length === 0
            text: Texts.attachments_error_read_file
            textFormat: Text.PlainText
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot2
        }
    }

    Ui.CircularProgress {
        objectName: "mediaPreviewLoading"
        anchors.centerIn: parent
        size: 40
        color: "#FFFFFF"
        visible: model.loading
    }

    // Gestures over the whole window, outside the transformed layer.
    WheelHandler {
        objectName: "mediaPreviewWheel"
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const steps = event.angleDelta.y / 120
            if (steps !== 0)
                zoomState.zoomAt(Math.pow(1.2, steps), point.position.x, point.position.y)
        }
    }
    PinchHandler {
        target: null
        property real last: 1
        onActiveChanged: last = 1
        onActiveScaleChanged: {
            if (!active)
                return
            zoomState.zoomAt(activeScale / last, centroid.position.x, centroid.position.y)
            last = activeScale
        }
    }
    DragHandler {
        objectName: "mediaPreviewDrag"
        target: null
        property vector2d last: Qt.vector2d(0, 0)
        onActiveChanged: last = Qt.vector2d(0, 0)
        onTranslationChanged: {
            if (!active)
                return
            zoomState.pan(translation.x - last.x, translation.y - last.y)
            last = Qt.vector2d(translation.x, translation.y)
        }
    }
    TapHandler {
        objectName: "mediaPreviewTap"
        onTapped: (point) => {
            const inImage = fullImage.mapFromItem(popup, point.position.x, point.position.y)
            if (inImage.x >= 0 && inImage.y >= 0 && inImage.x <= fullImage.width && inImage.y <= fullImage.height)
                popup.toggleActionsVisible()
        }
    }

    // 0: bars in; 1: bars slid out of the window.
    property real barsOut: actionsVisible ? 0 : 1
    Behavior on barsOut { NumberAnimation { duration: 300 } }

    Rectangle {
        id: topBar
        objectName: "mediaPreviewTopBar"
        width: popup.width
        height: 144
        y: -height * popup.barsOut
        gradient: Gradient {
            GradientStop { position: 0; color: "#FF0D0D0D" }
            GradientStop { position: 1; color: "#000D0D0D" }
        }
        Row {
            x: 16
            y: 16
            MediaPreviewIconButton {
                objectName: "mediaPreviewZoomIn"
                label: "+"
                glyph: "+"
                enabledAction: zoomState.canZoomIn
                onTapped: zoomState.zoomIn()
            }
            MediaPreviewIconButton {
                objectName: "mediaPreviewZoomOut"
                label: "\u2212"
                glyph: "\u2212"
                enabledAction: zoomState.canZoomOut
                onTapped: zoomState.zoomOut()
            }
        }
        MediaPreviewIconButton {
            objectName: "mediaPreviewClose"
            label: Texts.close
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 16
            codePoint: 0xE915
            onTapped: popup.close()
        }
    }

    Rectangle {
        id: bottomBar
        objectName: "mediaPreviewBottomBar"
        width: popup.width
        height: 144
        y: popup.height - height + height * popup.barsOut
        gradient: Gradient {
            GradientStop { position: 0; color: "#000D0D0D" }
            GradientStop { position: 1; color: "#FF0D0D0D" }
        }
        Column {
            x: 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            width: parent.width - 64 - 96 - 16
            Text {
                objectName: "mediaPreviewSender"
                width: parent.width
                text: popup.senderName.length > 0 ? popup.senderName : (popup.event.sender || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.texts.bodyLarge.font
                color: "#FFFFFF"
            }
            Text {
                objectName: "mediaPreviewTime"
                text: model.sendTimeText
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: "#FFFFFF"
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            MediaPreviewIconButton {
                objectName: "mediaPreviewForward"
                label: Texts.forward
                codePoint: 0xE931
                onTapped: popup.forward()
            }
            MediaPreviewIconButton {
                objectName: "mediaPreviewMore"
                label: "\u2026"
                codePoint: 0xE94C
                active: popup.contextMenu !== null
                onTapped: popup.showContextMenu()
            }
        }
    }

    Component {
        id: menuComponent
        DesktopContextMenuFixedPositionOverlay {
            objectName: "mediaPreviewMenu"
            z: 100
        }
    }

    function toggleActionsVisible() {
        actionsVisible = !actionsVisible
    }

    // Copy and save; no share item: this system has no share facility.
    function showContextMenu() {
        if (contextMenu)
            return
        contextMenu = menuComponent.createObject(popup, {
            items: [
                { title: Texts.copy, icon: 0xE91A, iconFamily: "AppIcons24",
                  onPressed: () => { popup.hideContextMenu(); popup.copy() } },
                { title: Texts.save, icon: 0xE965, iconFamily: "AppIcons24",
                  onPressed: () => { popup.hideContextMenu(); popup.save() } }
            ],
            edgeRight: 32, edgeBottom: 84
        })
        contextMenu.hide.connect(popup.hideContextMenu)
    }
    function hideContextMenu() {
        if (contextMenu) {
            contextMenu.destroy()
            contextMenu = null
        }
    }
    function copy() { model.copy() }
    function save() { model.save() }

    function close() {
        const facade = AppNavigation.of(popup)
        if (facade) {
            facade.pop()
            return
        }
        const navigator = Nav.Navigation.of(popup)
        if (navigator)
            navigator.pop()
    }

    // Replaces the preview with the forward screen for the message.
    function forward() {
        popup.forwardRequested(popup.event)
        const facade = AppNavigation.of(popup)
        if (facade)
            facade.pushReplacementNamed("forward_screen", { eventId: popup.event.eventId || "",
                                                            roomId: popup.event.roomId || "" })
    }

    Component.onDestruction: hideContextMenu()
}
