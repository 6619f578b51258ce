import QtQuick
import QtQuick.Templates as T
import Quelt.Core.Theme
import Quelt.Features.Chat.Formatting

// The composer's text input painted with the styles of its format tree:
// every change of the text or the selection goes to the format manager, and
// a tap on a spoiler reveals or hides it.
T.TextArea {
    id: area

    objectName: "messageInputStyledText"

    property MessageInputFormatManager manager: null
    // Given every key press first; returns true when it handled the key.
    property var keyHandler: null
    readonly property MessageInputTextEditingController styling: styling

    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    selectByMouse: true
    font.family: Theme.texts.bodyLarge.font.family
    font.pixelSize: 16
    color: Theme.texts.bodyLarge.color
    selectionColor: Theme.textSelection
    selectedTextColor: color
    implicitWidth: 300
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, 24)

    function report() {
        styling.edited(text, selectionStart, selectionEnd)
    }

    // A large paste goes in by pieces, one per turn of the event loop: each
    // piece is laid out on its own, so no turn holds the window for the
    // whole text (a megabyte laid out at once took well over 100 ms). While
    // it goes in, keys wait: nothing is typed into its middle and Enter
    // sends no part of it.
    readonly property int pastePiece: 32768
    readonly property bool pasting: styling.pasting
    function pasteClipboard() {
        if (area.pasting || area.readOnly)
            return
        const text = styling.clipboardText()
        if (text.length <= 2 * area.pastePiece) {
            area.paste()
            return
        }
        if (area.selectionStart !== area.selectionEnd)
            area.remove(area.selectionStart, area.selectionEnd)
        styling.pasteInPieces(area, text, area.cursorPosition, area.pastePiece)
    }

    // Undo and redo step over the line heights of headings (see
    // MessageInputTextEditingController::undoLineHeights).
    Keys.onPressed: event => {
        if (area.pasting) {
            event.accepted = true
        } else if (area.keyHandler && area.keyHandler(event)) {
            event.accepted = true
        } else if (event.matches(StandardKey.Paste)) {
            area.pasteClipboard()
            event.accepted = true
        } else if (event.matches(StandardKey.Undo)) {
            styling.undoLineHeights()
            area.undo()
            event.accepted = true
        } else if (event.matches(StandardKey.Redo)) {
            area.redo()
            styling.redoLineHeights()
            event.accepted = true
        }
    }

    onTextChanged: report()
    onSelectionStartChanged: report()
    onSelectionEndChanged: report()

    MessageInputTextEditingController {
        id: styling
        document: area.textDocument
        manager: area.manager
        linkColor: Theme.colors.slot127
        baseFontSize: area.font.pixelSize
    }

    // positionAt gives the caret place nearest the point; the character
    // tapped is the one after it or, on its right half, the one before.
    function spoilerPositionAt(x, y) {
        const position = positionAt(x, y)
        if (styling.isSpoilerAt(position))
            return position
        if (position > 0 && styling.isSpoilerAt(position - 1))
            return position - 1
        return -1
    }

    TapHandler {
        onTapped: eventPoint => {
            const position = area.spoilerPositionAt(eventPoint.position.x, eventPoint.position.y)
            if (position >= 0)
                styling.tapAt(position)
        }
    }
    HoverHandler {
        id: hover
        cursorShape: hover.hovered && area.spoilerPositionAt(hover.point.position.x, hover.point.position.y) >= 0
                     ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
