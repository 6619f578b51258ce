import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Attachment

// The image of an image message: the thumbnail from the media cache, at
// most 300 px high and as wide as the bubble allows, taller pictures
// cropped; a 163 px placeholder with a spinner until it comes, with a
// broken-image icon when nothing came or it does not decode. A tap opens
// the preview (`tapped`) when `canOpen`.
Item {
    id: root
    objectName: "attachmentImage"

    property var event: ({})
    property bool isSelf: false
    property bool canOpen: true
    property bool joinedTop: false
    property bool joinedBottom: false
    property bool leftAligned: false
    property bool noInfo: false
    property real maxWidth: 300
    readonly property alias model: imageModel
    readonly property bool shown: picture.status === Image.Ready
    readonly property bool failed: imageModel.error || picture.status === Image.Error
    readonly property var radii: AttachmentBubbleRules.imageCorners(isSelf, leftAligned, joinedTop, joinedBottom,
                                                                    noInfo)
    readonly property real naturalRatio: picture.implicitWidth > 0 ? picture.implicitHeight / picture.implicitWidth : 0

    signal tapped()

    implicitWidth: Math.min(maxWidth, 300)
    implicitHeight: {
        if (root.shown && naturalRatio > 0)
            return Math.min(300, implicitWidth * naturalRatio)
        if (imageModel.path.length > 0 && imageModel.displaySize.height > 0)
            return Math.min(300, imageModel.displaySize.height)
        return Math.max(163, imageModel.minHeight)
    }
    width: implicitWidth
    height: implicitHeight

    ChatMessageAttachmentImageModel {
        id: imageModel
        event: root.event
    }

    Item {
        id: content
        anchors.fill: parent
        readonly property bool masked: GraphicsInfo.api !== GraphicsInfo.Software
        clip: !masked
        layer.enabled: masked && root.shown
        layer.effect: OpacityMask { maskSource: mask }

        Image {
            id: picture
            objectName: "attachmentImagePicture"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: imageModel.source
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity {
                enabled: !picture.fromCache
                NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
            }
            // Known from the media cache: no fade for a picture seen before.
            readonly property bool fromCache: imageModel.displaySize.height > 0
            onStatusChanged: if (status === Image.Ready) Qt.callLater(root.checkSize)
        }

        Rectangle {
            objectName: "attachmentImagePlaceholder"
            // A picture already in the cache is on its way: no spinner.
            visible: !root.shown && (imageModel.path.length === 0 || root.failed)
            anchors.fill: parent
            color: root.isSelf ? Theme.colors.slot12 : Theme.colors.slot11
            Rectangle {
                anchors.centerIn: parent
                width: 48
                height: 48
                radius: 24
                color: "#33000000"
                Ui.CircularProgress {
                    objectName: "attachmentImageSpinner"
                    anchors.centerIn: parent
                    size: 28
                    strokeWidth: 2
                    color: "#FFFFFF"
                    visible: !root.failed
                    layer.enabled: visible
                }
                QueltIcon {
                    objectName: "attachmentImageError"
                    anchors.centerIn: parent
                    visible: root.failed
                    family: "AppIcons24"
                    codePoint: 0xE938
                    size: 24
                    color: "#FFFFFF"
                }
            }
        }
    }

    BubbleBox {
        id: mask
        anchors.fill: parent
        visible: false
        radii: root.radii
        fill: "black"
    }

    TapHandler {
        enabled: root.canOpen && root.shown
        cursorShape: Qt.PointingHandCursor
        onTapped: root.tapped()
    }

    onWidthChanged: if (shown) Qt.callLater(root.checkSize)

    function checkSize() {
        if (root.shown)
            imageModel.reportSize(root.width, root.height)
    }
}
