import QtQuick
import QtQuick.Templates as T
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Formatting
import Quelt.Features.Chat.Composer
import Quelt.Features.Chat.EmojiPicker

// The composer under a conversation: forward and reply bars, the mention
// list, the edit bar, then a row of the emoji button, the text field, the
// attach and the send button; the formatting bar below while it is on.
Item {
    id: composer

    objectName: "messageInput"

    required property MessageInputWidgetModel viewModel
    readonly property AttachmentsProvider attachments: viewModel ? viewModel.attachments : null
    // The attachments gallery is asked for (by the attach button, or the
    // attach menu's first entry); the composer opens it.
    signal attachmentsGalleryRequested()
    // Where the gallery popup and the pasted-image preview are placed: the
    // window's content by default.
    property Item overlayParent: composer.Window.window ? composer.Window.window.contentItem : null
    property Item _galleryEntry: null
    property Item _pastePreview: null
    property Item _emojiPopup: null
    property bool formattingShown: false
    property bool tooLargeShown: false
    property bool sendFailedShown: false
    property string filesNotKeptText: ""

    implicitHeight: column.implicitHeight + (formattingShown ? formatBar.implicitHeight : 0)

    // Opens the gallery popup over the window and returns it; `onClose`
    // runs once the popup has gone.
    function showAttachmentsGalleryPopup(onClose) {
        if (!composer.attachments || !composer.overlayParent)
            return null
        let entry = null
        entry = galleryPopup.createObject(composer.overlayParent, {
            provider: composer.attachments,
            closeCallback: () => {
                if (entry)
                    entry.destroy()
                entry = null
                if (typeof onClose === "function")
                    onClose()
            }
        })
        return entry
    }
    // The attach button and the attach menu: a selection that never became
    // attachments is dropped first.
    function openAttachmentsGallery() {
        composer.attachmentsGalleryRequested()
        if (!composer.attachments || composer._galleryEntry)
            return
        if (composer.attachments.count === 0)
            composer.attachments.clean()
        composer._galleryEntry = composer.showAttachmentsGalleryPopup(() => { composer._galleryEntry = null })
    }
    // Paste: an image on the clipboard opens its preview; anything else is
    // pasted as text.
    function paste() {
        if (composer.viewModel.canAttach && clipboardReader.read())
            return
        field.pasteClipboard()
    }
    function openPastePreview(bytes) {
        if (composer._pastePreview || !composer.overlayParent)
            return
        const preview = pastePreview.createObject(composer.overlayParent, { bytes: bytes })
        composer._pastePreview = preview
        preview.finished.connect(send => {
            preview.destroy()
            composer._pastePreview = null
            if (send)
                composer.viewModel.pasteImage(bytes)
            field.forceActiveFocus()
        })
        preview.forceActiveFocus()
    }
    // The emoji button: the emoji popup above it, at the window's bottom
    // left. Picks go to the text at the caret; a GIF is sent.
    function openEmojiPopup() {
        if (composer._emojiPopup || !composer.overlayParent)
            return
        const at = emojiButton.mapToItem(composer.overlayParent, 0, 0)
        let popup = null
        popup = emojiPopupComponent.createObject(composer.overlayParent, {
            position: {left: at.x, bottom: composer.overlayParent.height - at.y},
            hideCallback: () => {
                if (popup)
                    popup.destroy()
                popup = null
                composer._emojiPopup = null
            },
            emojiCallback: emoji => composer.viewModel.insertEmoji(emoji),
            backspaceCallback: () => composer.viewModel.backspaceEmoji(),
            gifCallback: (url, name, id) => composer.viewModel.sendGif(id, name, url)
        })
        composer._emojiPopup = popup
    }
    Component { id: emojiPopupComponent; MessageInputEmojisPopup {} }

    Component.onDestruction: {
        if (composer._emojiPopup)
            composer._emojiPopup.destroy()
        if (composer._galleryEntry)
            composer._galleryEntry.destroy()
        if (composer._pastePreview)
            composer._pastePreview.destroy()
    }

    ClipboardImageReader {
        id: clipboardReader
        onImageRead: bytes => composer.openPastePreview(bytes)
    }
    Component { id: galleryPopup; AttachmentsGalleryPopup {} }
    Component {
        id: pastePreview
        ClipboardImagePreview { anchors.fill: parent; z: 1100 }
    }

    function send() {
        // A paste still going in is not sent in part.
        if (field.pasting)
            return
        composer.formattingShown = false
        composer.viewModel.submit()
        field.forceActiveFocus()
    }

    Connections {
        target: composer.viewModel
        function onTextReplaced(text, caret) {
            if (field.text !== text)
                field.text = text
            field.cursorPosition = Math.min(caret, field.length)
            field.forceActiveFocus()
        }
        function onFileTooLarge() { composer.tooLargeShown = true }
        function onSendFailed() { composer.sendFailedShown = true }
        function onFilesNotKept(text) { composer.filesNotKeptText = text }
        function onPropertiesChanged() {
            if (composer.viewModel.replying || composer.viewModel.editing)
                field.forceActiveFocus()
        }
    }

    Rectangle {
        id: box
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: column.implicitHeight
        radius: 12
        border.width: 1
        border.color: Theme.colors.slot131
        color: Theme.colors.slot0

        Column {
            id: column
            width: parent.width

            MessageInputBar {
                objectName: "messageInputForward"
                visible: composer.viewModel.forwarding
                width: column.width
                iconText: "\u21aa"
                title: Texts.forward_message
                body: composer.viewModel.forwardText
                closable: false
            }
            MessageInputBar {
                objectName: "messageInputReply"
                visible: composer.viewModel.replying
                width: column.width
                iconText: "\u21a9"
                title: composer.viewModel.replyAuthor
                body: composer.viewModel.replyBody
                onCloseClicked: composer.viewModel.clearReplayEvent()
            }
            MessageInputMention {
                objectName: "messageInputMention"
                visible: composer.viewModel.mentionSearching
                width: column.width
                manager: composer.viewModel.mentionManager
                onPicked: row => composer.viewModel.selectMention(row)
            }
            AttachmentSelected {
                width: column.width
                provider: composer.attachments
                openGallery: onClose => composer.showAttachmentsGalleryPopup(onClose)
            }
            MessageInputBar {
                objectName: "messageInputEdit"
                visible: composer.viewModel.editing
                width: column.width
                iconText: "\u270e"
                title: Texts.editing
                body: composer.viewModel.editBody
                onCloseClicked: composer.viewModel.clearEditEvent()
            }
            // Told before sending: the text is more than the server takes.
            Text {
                objectName: "messageInputSizeNotice"
                visible: text.length > 0
                x: 12
                width: column.width - 24
                text: composer.viewModel ? composer.viewModel.sizeNotice : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot54
            }
            Item {
                width: column.width
                height: Math.max(fieldScroll.height, 48)

                MessageInputButton {
                    id: emojiButton
                    objectName: "messageInputEmojiButton"
                    anchors { left: parent.left; bottom: parent.bottom; margins: 4 }
                    glyph: "\u263a"
                    active: true
                    onClicked: composer.openEmojiPopup()
                }
                // The field grows with its text up to eight lines, then
                // scrolls inside, keeping the caret in view.
                Flickable {
                    id: fieldScroll
                    objectName: "messageInputTextScroll"
                    anchors { left: emojiButton.right; right: attachButton.visible ? attachButton.left : sendButton.left; bottom: parent.bottom }
                    readonly property real maxHeight: fieldMetrics.lineSpacing * 8 + field.topPadding + field.bottomPadding
                    height: Math.min(field.implicitHeight, maxHeight)
                    contentWidth: width
                    contentHeight: field.implicitHeight
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    function keepInView(r) {
                        if (contentY > r.y)
                            contentY = r.y
                        else if (contentY + height < r.y + r.height + field.bottomPadding)
                            contentY = Math.min(contentHeight - height, r.y + r.height + field.bottomPadding - height)
                    }
                    FontMetrics {
                        id: fieldMetrics
                        font: field.font
                    }
                    MessageInputStyledTextArea {
                        id: field
                        objectName: "messageInputTextField"
                        width: fieldScroll.width
                        height: implicitHeight
                        onCursorRectangleChanged: fieldScroll.keepInView(cursorRectangle)
                        topPadding: 12
                        bottomPadding: 12
                        manager: composer.viewModel.formatManager
                        placeholderText: Texts.message
                        focus: true
                        keyHandler: event => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && !(event.modifiers & Qt.ShiftModifier)) {
                                composer.send()
                                return true
                            }
                            if (event.matches(StandardKey.Paste) && composer.viewModel.canAttach
                                    && clipboardReader.read())
                                return true
                            return composer.viewModel.keyPressed(event.key, event.modifiers)
                        }
                        onTextChanged: composer.viewModel.edited(text, selectionStart, selectionEnd)
                        onCursorPositionChanged: composer.viewModel.edited(text, selectionStart, selectionEnd)
                        Component.onCompleted: {
                            text = composer.viewModel.text
                            cursorPosition = length
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: eventPoint => contextMenu.open(eventPoint.position)
                        }
                    }
                }
                MessageInputButton {
                    id: attachButton
                    objectName: "messageInputAttachButton"
                    anchors { right: sendButton.left; bottom: parent.bottom; margins: 4 }
                    glyph: "+"
                    visible: composer.viewModel.canAttach
                    active: composer.viewModel.attachEnabled
                    onClicked: {
                        if (composer.viewModel.canSendMoney)
                            attachMenu.visible = true
                        else
                            composer.openAttachmentsGallery()
                    }
                }
                MessageInputButton {
                    id: sendButton
                    objectName: "messageInputSendButton"
                    anchors { right: parent.right; bottom: parent.bottom; margins: 4 }
                    glyph: "\u27a4"
                    active: composer.viewModel.isTyping || composer.viewModel.hasAttachments
                    alwaysClickable: true
                    onClicked: composer.send()
                }
            }
        }
    }

    // The attach menu, offered when the screen can send tokens: anchored at
    // the composer's bottom right, closed by choosing or by a tap outside.
    MouseArea {
        objectName: "messageInputAttachMenuOutside"
        visible: attachMenu.visible
        anchors.fill: parent
        z: 9
        onClicked: attachMenu.visible = false
    }
    Rectangle {
        id: attachMenu
        objectName: "messageInputMenu"
        visible: false
        z: 10
        anchors { right: parent.right; bottom: box.top; bottomMargin: 4 }
        width: 220
        height: attachColumn.implicitHeight + 8
        radius: 8
        color: Theme.colors.slot0
        border.color: Theme.colors.slot131
        Column {
            id: attachColumn
            y: 4
            width: parent.width
            Repeater {
                model: [{name: "documents", title: Texts.attachment_document},
                        {name: "sendTokens", title: Texts.wallet_send_input_menu_item}]
                delegate: Item {
                    required property var modelData
                    objectName: "attachEntry_" + modelData.name
                    width: attachColumn.width
                    height: 40
                    Text {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        text: parent.modelData.title
                        color: Theme.texts.bodyLarge.color
                    }
                    TapHandler {
                        onTapped: {
                            attachMenu.visible = false
                            if (parent.modelData.name === "sendTokens")
                                composer.viewModel.sendMoney()
                            else
                                composer.openAttachmentsGallery()
                        }
                    }
                }
            }
        }
    }

    // The field's context menu: "Formatting" first while text is selected
    // and the formatting bar is off, then copying and pasting text.
    Rectangle {
        id: contextMenu
        objectName: "messageInputContextMenu"
        property var entries: []
        visible: false
        z: 10
        width: 180
        height: menuColumn.implicitHeight + 8
        radius: 8
        color: Theme.colors.slot0
        border.color: Theme.colors.slot131

        function open(point) {
            const list = []
            if (!composer.formattingShown && field.selectedText.length > 0)
                list.push({name: "formatting", title: Texts.formatting})
            if (field.selectedText.length > 0)
                list.push({name: "copy", title: Texts.copy})
            if (field.canPaste || (composer.viewModel.canAttach && clipboardReader.hasImage()))
                list.push({name: "paste", title: Texts.paste})
            if (list.length === 0)
                return
            entries = list
            const at = field.mapToItem(composer, point.x, point.y)
            x = Math.min(at.x, composer.width - width)
            y = at.y - height
            visible = true
        }
        function run(name) {
            visible = false
            if (name === "formatting")
                composer.formattingShown = true
            else if (name === "copy")
                field.copy()
            else if (name === "paste")
                composer.paste()
        }

        Column {
            id: menuColumn
            y: 4
            width: parent.width
            Repeater {
                model: contextMenu.entries
                delegate: Item {
                    required property var modelData
                    objectName: "contextEntry_" + modelData.name
                    width: menuColumn.width
                    height: 36
                    Text {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        text: parent.modelData.title
                        color: Theme.texts.bodyLarge.color
                    }
                    TapHandler { onTapped: contextMenu.run(parent.modelData.name) }
                }
            }
        }
    }

    MessageInputFormat {
        id: formatBar
        objectName: "messageInputFormatBar"
        visible: composer.formattingShown
        anchors { left: parent.left; right: parent.right; top: box.bottom }
        manager: composer.viewModel.formatManager
        onCloseRequested: composer.formattingShown = false
    }

    // The oversized-attachment notice.
    Rectangle {
        objectName: "attachmentFileTooLarge"
        visible: composer.tooLargeShown
        anchors { left: parent.left; right: parent.right; bottom: box.top; bottomMargin: 8 }
        height: tooLargeColumn.implicitHeight + 24
        radius: 12
        color: Theme.colors.slot0
        border.color: Theme.colors.slot131
        Column {
            id: tooLargeColumn
            anchors.centerIn: parent
            spacing: 4
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/qt/qml/Quelt/Ui/Popups/assets/attention.svg"
                sourceSize: Qt.size(56, 56)
                width: 56
                height: 56
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.attachment_file_too_large_title
                font.pixelSize: 20
                font.bold: true
                color: Theme.texts.bodyLarge.color
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "attachmentFileTooLargeDescription"
                text: Texts.attachment_file_too_large_description(composer.viewModel ? composer.viewModel.attachmentLimitText : "10.00 Mb")
                color: Theme.texts.bodyLarge.color
            }
        }
        TapHandler { onTapped: composer.tooLargeShown = false }
    }

    // A GIF or pasted image that could not be sent; the text stays.
    Rectangle {
        objectName: "messageInputSendFailed"
        visible: composer.sendFailedShown
        anchors { left: parent.left; right: parent.right; bottom: box.top; bottomMargin: 8 }
        height: failedText.implicitHeight + 24
        radius: 12
        color: Theme.colors.slot0
        border.color: Theme.colors.slot131
        Text {
            id: failedText
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.common_error_description
            color: Theme.texts.bodyLarge.color
        }
        TapHandler { onTapped: composer.sendFailedShown = false }
    }

    // The files or the message could not be kept until they are sent;
    // nothing was sent and the composer kept them.
    Rectangle {
        objectName: "messageInputFilesNotKept"
        visible: composer.filesNotKeptText.length > 0
        anchors { left: parent.left; right: parent.right; bottom: box.top; bottomMargin: 8 }
        height: notKeptText.implicitHeight + 24
        radius: 12
        color: Theme.colors.slot0
        border.color: Theme.colors.slot131
        Text {
            id: notKeptText
            objectName: "messageInputFilesNotKeptText"
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: composer.filesNotKeptText
            color: Theme.texts.bodyLarge.color
        }
        TapHandler { onTapped: composer.filesNotKeptText = "" }
    }
}
