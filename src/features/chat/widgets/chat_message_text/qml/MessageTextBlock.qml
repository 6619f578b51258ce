import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Features.Chat.MessageText

// The text of one block, a run of blocks or a table in a read-only, selectable
// TextEdit. Its runs come from the model straight into the edit's document,
// so what lies under the pointer maps back to links and spoilers. A hidden
// spoiler is covered, line by line, by a blurred copy of its own glyphs on
// the bubble's colour, and is left out of what a selection copies.
Item {
    id: root

    property ChatMessageTextModel textModel: null
    property int blockIndex: 0
    // With `lastIndex`, blocks [blockIndex, lastIndex] as one text with
    // their list markers, task boxes and quote bars.
    property int lastIndex: -1
    property var headingFonts: []
    property real blockSpacing: 0
    // A table block: one text, with lines between its rows and columns.
    property bool isTable: false
    property font font: Theme.texts.bodyLarge.font
    property color textColor: Theme.colors.slot129
    property color linkColor: Theme.colors.slot126
    property color codeBackground: Theme.colors.slot132
    property font codeFont: Qt.font({family: "JetBrains Mono", pixelSize: Theme.texts.bodySmall.font.pixelSize})
    property real reserveWidth: 0
    property color coverColor: Theme.colors.slot11
    property bool wrap: true
    // Spoilers the reader has revealed, by number.
    property var revealed: []
    // While text is selected anywhere in the message, secondary taps are
    // left to the selection's copy menu.
    property bool selectionActive: false

    readonly property bool hasSelection: edit.selectedText.length > 0
    readonly property alias edit: edit
    property var spoilerIds: []
    readonly property bool decorated: lastIndex >= 0 && textModel !== null
                                      && textModel.hasDecorations(blockIndex, lastIndex)
    property int layoutVersion: 0
    readonly property bool hasCode: textModel !== null
                                    && textModel.hasInlineCode(blockIndex, lastIndex >= 0 ? lastIndex : blockIndex)

    signal linkTapped(string url)
    // `url` is empty away from links; x and y are in this item.
    signal secondaryTapped(string url, real x, real y)
    signal focusLost()

    implicitWidth: edit.implicitWidth
    implicitHeight: edit.implicitHeight

    function refill() {
        if (!textModel)
            return
        if (lastIndex >= 0)
            textModel.fillGroup(edit.textDocument, blockIndex, lastIndex, font, textColor, linkColor,
                                codeBackground, codeFont, headingFonts, blockSpacing, reserveWidth, revealed)
        else if (isTable)
            textModel.fillTable(edit.textDocument, blockIndex, font, textColor, linkColor, codeBackground,
                                codeFont, revealed)
        else
            textModel.fillBlock(edit.textDocument, blockIndex, font, textColor, linkColor, codeBackground,
                                codeFont, reserveWidth, revealed)
        spoilerIds = textModel.spoilers(edit.textDocument)
        relayout()
    }
    // Once per frame however often asked: Qt.callLater merges calls of one
    // function.
    function bumpLayout() { layoutVersion++ }
    function relayout() { Qt.callLater(bumpLayout) }
    function isRevealed(spoiler) { return revealed.indexOf(spoiler) >= 0 }
    function toggleSpoiler(spoiler) {
        const next = revealed.slice()
        const at = next.indexOf(spoiler)
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(spoiler)
        revealed = next
    }
    // What the selection copies: hidden spoilers and the info line's room
    // left out.
    function selectionText() {
        if (!textModel || !hasSelection)
            return ""
        return textModel.selectedText(edit.textDocument, edit.selectionStart, edit.selectionEnd, revealed)
    }
    function copySelection() {
        const text = selectionText()
        if (text.length > 0)
            textModel.copyText(text)
    }

    // Filled once when made, so the item has its height at once; later
    // changes are gathered into one fill after the frame.
    property bool ready: false
    property bool refillPending: false
    function requestRefill() {
        if (!ready || refillPending)
            return
        refillPending = true
        Qt.callLater(() => {
            root.refillPending = false
            root.refill()
        })
    }
    Component.onCompleted: {
        ready = true
        refill()
    }
    onTextModelChanged: requestRefill()
    onBlockIndexChanged: requestRefill()
    onLastIndexChanged: requestRefill()
    onReserveWidthChanged: requestRefill()
    onTextColorChanged: requestRefill()
    onLinkColorChanged: requestRefill()
    onFontChanged: requestRefill()
    onRevealedChanged: requestRefill()
    onWidthChanged: relayout()
    Connections {
        target: root.textModel
        function onRenderedChanged() { root.requestRefill() }
    }

    // Chips under inline code, made only for texts that have some.
    Loader {
        active: root.hasCode
        anchors.fill: parent
        sourceComponent: Item {
            Repeater {
                model: {
                    root.layoutVersion
                    return root.hasCode ? root.textModel.codeRects(edit.textDocument) : []
                }
                Rectangle {
                    required property var modelData
                    objectName: "codeChip"
                    x: modelData.x - 2
                    y: modelData.y + 1
                    width: modelData.width + 4
                    height: modelData.height - 2
                    radius: 4
                    color: root.codeBackground
                }
            }
        }
    }

    TextEdit {
        id: edit
        objectName: "blockText"
        width: root.wrap ? root.width : implicitWidth
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        textFormat: TextEdit.RichText
        wrapMode: root.wrap ? TextEdit.Wrap : TextEdit.NoWrap
        color: root.textColor
        selectionColor: Theme.textSelection
        selectedTextColor: root.textColor
        onActiveFocusChanged: if (!activeFocus) root.focusLost()
        onContentSizeChanged: root.relayout()
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy)) {
                root.copySelection()
                event.accepted = true
            }
        }

        HoverHandler {
            cursorShape: edit.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: eventPoint => {
                const p = eventPoint.position
                const url = root.textModel ? root.textModel.linkAt(edit.textDocument, p.x, p.y) : ""
                const spoiler = root.textModel ? root.textModel.spoilerAt(edit.textDocument, p.x, p.y) : -1
                if (spoiler >= 0 && (!root.isRevealed(spoiler) || url.length === 0))
                    root.toggleSpoiler(spoiler)
                else if (url.length > 0)
                    root.linkTapped(url)
            }
        }
        // Takes the press, so a menu of the item around stays closed.
        TapHandler {
            acceptedButtons: Qt.RightButton
            gesturePolicy: TapHandler.WithinBounds
            onTapped: eventPoint => {
                const p = eventPoint.position
                const url = root.selectionActive || !root.textModel
                            ? "" : root.textModel.linkAt(edit.textDocument, p.x, p.y)
                root.secondaryTapped(url, p.x, p.y)
            }
        }
    }


    // Table lines, list markers, task boxes, quote bars and spoiler covers
    // over the text, made only for texts that have any.
    Loader {
        active: root.isTable || root.decorated || root.spoilerIds.length > 0
        anchors.fill: parent
        sourceComponent: Item {
            // The lines of a table.
            Repeater {
                model: {
                    root.layoutVersion
                    return root.isTable && root.textModel ? root.textModel.tableLines(edit.textDocument) : []
                }
                Rectangle {
                    required property var modelData
                    objectName: "tableLine"
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    color: Theme.colors.slot168
                }
            }

            // List markers, task boxes and quote bars beside the text.
            Repeater {
                model: {
                    root.layoutVersion
                    return root.decorated ? root.textModel.decorations(edit.textDocument, root.blockIndex, root.lastIndex) : []
                }
                Item {
                    id: decoration
                    required property var modelData
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    Rectangle {
                        visible: decoration.modelData.kind === "quote"
                        anchors.fill: parent
                        color: Theme.colors.slot168
                    }
                    Text {
                        objectName: "marker"
                        visible: decoration.modelData.kind === "marker"
                        anchors.verticalCenter: parent.verticalCenter
                        text: decoration.modelData.text
                        textFormat: Text.PlainText
                        font: root.font
                        color: text === "•" ? Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 77 / 255)
                                            : root.textColor
                    }
                    Rectangle {
                        objectName: "taskBox"
                        visible: decoration.modelData.kind === "checkbox"
                        readonly property bool ticked: decoration.modelData.checked
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 4
                        color: "transparent"
                        border.width: ticked ? 2 : 1
                        border.color: ticked ? root.linkColor : Theme.colors.slot168
                        QueltIcon {
                            objectName: "taskCheck"
                            anchors.centerIn: parent
                            visible: parent.ticked
                            family: "AppIcons12"
                            codePoint: 0xE904
                            size: 12
                            color: root.linkColor
                        }
                    }
                }
            }

            // Covers of the hidden spoilers: the bubble's colour over the glyphs,
            // then the glyphs blurred. A tap reveals the spoiler.
            Repeater {
                model: root.spoilerIds.filter(id => !root.isRevealed(id))
                Item {
                    id: spoiler
                    required property int modelData
                    objectName: "spoilerCover_" + modelData
                    anchors.fill: parent
                    Repeater {
                        model: { root.layoutVersion; return root.textModel ? root.textModel.spoilerRects(edit.textDocument, spoiler.modelData) : [] }
                        Item {
                            required property var modelData
                            readonly property real pad: 6
                            x: modelData.x
                            y: modelData.y
                            width: modelData.width
                            height: modelData.height
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -1
                                color: root.coverColor
                            }
                            // The software renderer draws no blur: a soft shade
                            // marks the hidden words instead.
                            Rectangle {
                                visible: root.GraphicsInfo.api === GraphicsInfo.Software
                                anchors.fill: parent
                                radius: 4
                                color: Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.16)
                            }
                            ShaderEffectSource {
                                id: glyphs
                                sourceItem: edit
                                sourceRect: Qt.rect(parent.x - parent.pad, parent.y - parent.pad,
                                                    parent.width + 2 * parent.pad, parent.height + 2 * parent.pad)
                                visible: false
                            }
                            GaussianBlur {
                                x: -parent.pad
                                y: -parent.pad
                                width: parent.width + 2 * parent.pad
                                height: parent.height + 2 * parent.pad
                                source: glyphs
                                deviation: 5
                                radius: 12
                                samples: 25
                            }
                            MouseArea {
                                objectName: "spoilerTapArea"
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.toggleSpoiler(spoiler.modelData)
                            }
                        }
                    }
                }
            }
        }
    }
}
