import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Features.Chat.Composer

// The selected attachments above the composer's input row: "Add more"
// (while fewer than five are built and no build runs), one tile per built
// attachment, one placeholder per file while a build runs, and a remove-all
// button over the right end. It takes no space while nothing is built or
// building.
Item {
    id: strip
    objectName: "attachmentSelected"

    property AttachmentsProvider provider: null
    // Opens the gallery popup and returns its overlay entry (an item that
    // the strip removes when it goes first); called with the popup's close
    // callback.
    property var openGallery: null
    property Item _galleryEntry: null

    readonly property bool shown: provider !== null && (provider.count > 0 || provider.isBuilding)
    visible: shown
    implicitHeight: shown ? 96 + 16 : 0
    clip: true

    function openGalleryFromStrip() {
        if (typeof strip.openGallery !== "function")
            return
        strip._galleryEntry = strip.openGallery(() => { strip._galleryEntry = null })
    }
    Component.onDestruction: if (strip._galleryEntry) strip._galleryEntry.destroy()

    Flickable {
        id: flick
        objectName: "attachmentSelectedRow"
        anchors { fill: parent; topMargin: 8; bottomMargin: 8; leftMargin: 8 }
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: row
            spacing: 8
            AttachmentSelectedAddMoreButton {
                visible: strip.provider !== null && !strip.provider.maxAttachments && !strip.provider.isBuilding
                onTapped: strip.openGalleryFromStrip()
            }
            Repeater {
                model: strip.provider ? strip.provider.attachmentItems : []
                delegate: AttachmentSelectedItem {
                    required property var modelData
                    file: modelData
                    onRemoveRequested: strip.provider.removeAttachment(modelData.id)
                }
            }
            Repeater {
                model: strip.provider && strip.provider.isBuilding ? strip.provider.attachmentsBuildCount : 0
                delegate: AttachmentSelectedItemProcess {}
            }
            Item { width: 52; height: 1 }
        }
    }

    // Remove-all, over the row's right end on a blurred, translucent ground.
    Item {
        id: removeAll
        objectName: "attachmentSelectedRemoveAll"
        visible: strip.provider !== null && strip.provider.count > 0
        anchors { right: parent.right; rightMargin: 1; verticalCenter: flick.verticalCenter }
        width: 52
        height: 96

        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            sourceItem: flick
            sourceRect: Qt.rect(removeAll.x - flick.x, 0, removeAll.width, removeAll.height)
            visible: false
        }
        FastBlur {
            anchors.fill: parent
            source: behind
            radius: 24
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.slot0
            opacity: 0.6
        }
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: 59766
            size: 24
            color: Theme.colors.slot129
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: strip.provider.clean()
        }
    }
}
