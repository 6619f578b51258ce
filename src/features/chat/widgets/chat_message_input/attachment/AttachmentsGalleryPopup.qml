import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Chat.Composer

// Where the user chooses files for the next message: the gallery dialog
// (images and videos), the file dialog, and every recently sent file, each
// of which can be ticked. The bottom button reads "Close" while nothing is
// ticked, else "Attach" with the count; it builds what is ticked, then the
// popup fades out and calls `closeCallback`. A tap outside closes it
// without building. While a build runs, a progress layer covers the list.
DesktopPopupOverlay {
    id: popup
    objectName: "attachmentsGalleryPopup"

    property AttachmentsProvider provider: null
    // Removes this entry; run once the closing animation has ended.
    property var closeCallback: null
    readonly property AttachmentsGalleryController controller: controller

    growFrom: Qt.AlignBottom | Qt.AlignRight
    panelRight: 16
    panelBottom: 72
    sizeToChild: true
    onTapAction: () => popup._closed()
    z: 1000

    function _closed() {
        if (typeof popup.closeCallback === "function")
            popup.closeCallback()
    }
    function showAttention(text) {
        popup.scaffoldMessenger.hideAll()
        popup.scaffoldMessenger.show(attentionBar, { icon: 59649, iconFamily: "AppIcons16", text: text })
    }

    AttachmentsGalleryController {
        id: controller
        provider: popup.provider
        onAttachDone: popup.hide().then(() => popup._closed())
        onFileReadError: popup.showAttention(Texts.attachments_error_read_file)
    }
    Component { id: attentionBar; ModernSnackBar {} }

    Item {
        id: card
        width: 360
        height: Math.min(540, Math.max(240, popup.height - 120))

        // A tap on the card that no control takes closes it, as one outside.
        MouseArea {
            anchors.fill: parent
            onClicked: popup.hide().then(() => popup._closed())
        }

        ListView {
            id: files
            objectName: "attachmentsGalleryFiles"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: button.top }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: popup.provider ? popup.provider.recentModel : null

            header: Item {
                width: files.width
                height: headerColumn.implicitHeight
                // The list takes taps before the card: its parts without a
                // control close the popup here.
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.hide().then(() => popup._closed())
                }
                Column {
                    id: headerColumn
                    width: files.width
                    Repeater {
                        model: [
                            { name: "gallery", family: "AppIcons28", glyph: 59650, size: 28, tile: Theme.colors.slot126,
                              title: Texts.attachments_gallery_files_place_gallery_title,
                              description: Texts.attachments_gallery_files_place_gallery_description },
                            { name: "storage", family: "AppIcons24", glyph: 59707, size: 24, tile: Theme.colors.slot139,
                              title: Texts.attachments_gallery_files_place_storage_title,
                              description: Texts.attachments_gallery_files_place_storage_description }
                        ]
                        delegate: Item {
                            id: place
                            required property var modelData
                            objectName: "attachmentsGalleryPlace_" + modelData.name
                            width: files.width
                            height: 64
                            Rectangle {
                                id: placeTile
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: 44
                                height: 44
                                radius: 12
                                color: place.modelData.tile
                                QueltIcon {
                                    anchors.centerIn: parent
                                    family: place.modelData.family
                                    codePoint: place.modelData.glyph
                                    size: place.modelData.size
                                    color: "white"
                                }
                            }
                            Column {
                                anchors { left: placeTile.right; leftMargin: 12; right: parent.right; rightMargin: 12
                                          verticalCenter: parent.verticalCenter }
                                Text {
                                    width: parent.width
                                    text: place.modelData.title
                                    elide: Text.ElideRight
                                    font: Theme.texts.bodyLarge.font
                                    color: Theme.texts.bodyLarge.color
                                }
                                Text {
                                    width: parent.width
                                    text: place.modelData.description
                                    elide: Text.ElideRight
                                    font: Theme.texts.bodySmall.font
                                    color: Theme.colors.slot129
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: place.modelData.name === "gallery" ? controller.pickFromGallery()
                                                                              : controller.pickFromStorage()
                            }
                        }
                    }
                    Rectangle { width: files.width; height: 1; color: Theme.colors.slot131 }
                    Text {
                        objectName: "attachmentsGalleryRecentHeading"
                        x: 12
                        height: 40
                        verticalAlignment: Text.AlignVCenter
                        text: Texts.attachments_gallery_files_recent
                        font: Theme.texts.titleSmall.font
                        color: Theme.texts.bodyLarge.color
                    }
                }
            }

            delegate: Item {
                id: recent
                required property int index
                required property string name
                required property string subtitle
                required property string extensionLabel
                required property url imageUrl
                required property int number
                required property bool enabled
                objectName: "attachmentsGalleryRecent_" + index
                width: files.width
                height: 52
                opacity: recent.enabled ? 1 : 0.4

                Rectangle {
                    id: thumb
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 8
                    color: Theme.colors.slot13
                    clip: true
                    Image {
                        id: picture
                        anchors.fill: parent
                        visible: status === Image.Ready
                        source: recent.imageUrl
                        sourceSize: Qt.size(80, 80)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                    }
                    Text {
                        objectName: "attachmentsGalleryRecentExtension"
                        visible: !picture.visible
                        anchors.centerIn: parent
                        width: parent.width - 4
                        horizontalAlignment: Text.AlignHCenter
                        text: recent.extensionLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.texts.bodySmall.font
                        color: Theme.texts.bodyLarge.color
                    }
                }
                Rectangle {
                    objectName: "attachmentsGalleryRecentNumber"
                    visible: recent.number > 0
                    x: thumb.x + thumb.width - 12
                    y: thumb.y + thumb.height - 12
                    width: 18
                    height: 18
                    radius: 9
                    color: Theme.colors.slot126
                    Text {
                        anchors.centerIn: parent
                        text: recent.number
                        font.pixelSize: 11
                        color: "white"
                    }
                }
                Column {
                    anchors { left: thumb.right; leftMargin: 12; right: parent.right; rightMargin: 12
                              verticalCenter: parent.verticalCenter }
                    Text {
                        width: parent.width
                        text: recent.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.texts.bodyLarge.font
                        color: Theme.texts.bodyLarge.color
                    }
                    Text {
                        objectName: "attachmentsGalleryRecentSubtitle"
                        width: parent.width
                        text: recent.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.texts.bodySmall.font
                        color: Theme.colors.slot129
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: recent.enabled
                    cursorShape: Qt.PointingHandCursor
                    onClicked: controller.tapRecent(recent.index)
                }
            }
        }

        // The progress layer of a running build takes every tap on the list.
        Rectangle {
            objectName: "attachmentsGalleryBuilding"
            visible: popup.provider !== null && popup.provider.isBuilding
            anchors.fill: files
            color: Theme.colors.slot10
            opacity: 0.9
            MouseArea { anchors.fill: parent }
            Ui.CircularProgress {
                anchors.centerIn: parent
                size: 36
                color: Theme.colors.slot126
            }
        }

        Rectangle {
            id: button
            objectName: "attachmentsGalleryButton"
            readonly property int selected: popup.provider ? popup.provider.selectedCount : 0
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 48
            color: "transparent"
            Rectangle { width: parent.width; height: 1; color: Theme.colors.slot131 }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    objectName: "attachmentsGalleryButtonLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.selected < 1 ? Texts.close : Texts.attachments_gallery_button_attach
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot126
                }
                Rectangle {
                    objectName: "attachmentsGalleryButtonCount"
                    visible: button.selected > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.colors.slot126
                    Text {
                        anchors.centerIn: parent
                        text: button.selected
                        font.pixelSize: 12
                        color: "white"
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: controller.attach()
            }
        }
    }
}
