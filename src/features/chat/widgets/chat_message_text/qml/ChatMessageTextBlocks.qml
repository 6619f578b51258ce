import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Chat.MessageText
import "HeadingFonts.js" as HeadingFonts

// The blocks of a message body, top to bottom: paragraphs and headings,
// list items with their markers and task boxes, quotes with their left
// border, code blocks that scroll sideways, tables, rules and pictures.
// Pictures load only from mxc addresses through the homeserver's media;
// any other address shows the broken-picture form.
Column {
    id: root

    property ChatMessageTextModel textModel: null
    property MessageTextEnvironment environment: null
    property real reserveWidth: 0
    property color coverColor: Theme.colors.slot11
    property color textColor: Theme.colors.slot129
    property real blockSpacing: 12
    property bool selectionActive: false
    // The markdown style sheet: headings at 28, 24 and 20.
    property bool markdownStyle: false

    readonly property font bodyFont: Theme.texts.bodyLarge.font
    readonly property font codeFont: Qt.font({family: "JetBrains Mono", pixelSize: 16, weight: 400})
    readonly property font inlineCodeFont: Qt.font({family: "JetBrains Mono",
                                                    pixelSize: Theme.texts.bodySmall.font.pixelSize})
    // The widest block as laid out without wrapping.
    readonly property real contentWidth: {
        let widest = 0
        for (let i = 0; i < blocks.count; ++i) {
            const item = blocks.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    signal linkTapped(string url)
    signal secondaryTapped(var block, string url, real x, real y)
    signal selectionChanged(var block, bool selected)
    signal focusLost()

    spacing: blockSpacing

    readonly property var headingFonts: HeadingFonts.of(Theme.texts)

    Repeater {
        id: blocks
        model: root.textModel ? root.textModel.items : []

        Item {
            id: view
            required property var modelData
            required property int index
            readonly property var block: modelData
            readonly property bool isText: block.kind === "text"
            readonly property real indent: isText ? 0 : block.quoteDepth * 18 + block.listDepth * 24
            readonly property bool last: index === blocks.count - 1

            objectName: "block_" + index
            width: root.width
            implicitWidth: indent + (content.item ? content.item.implicitWidth : 0)
            height: content.item ? content.item.height : 0

            // One left border per quote level, joined across the gap to a
            // block of the same quote above.
            Repeater {
                model: view.isText ? 0 : view.block.quoteDepth
                Rectangle {
                    required property int index
                    readonly property bool joined: {
                        const above = view.block.index > 0 ? root.textModel.blocks[view.block.index - 1] : null
                        return above !== null && above.quoteDepth > index
                    }
                    x: index * 18
                    y: joined ? -root.blockSpacing : 0
                    width: 2
                    height: view.height - y
                    color: Theme.colors.slot168
                }
            }

            Loader {
                objectName: "blockMarker"
                active: !view.isText && view.block.marker.length > 0
                x: view.indent - 24
                sourceComponent: view.block.checkbox >= 0 ? checkboxMarker : textMarker
                Component {
                    id: textMarker
                    Text {
                        width: 24
                        text: view.block.marker
                        textFormat: Text.PlainText
                        font: root.bodyFont
                        color: view.block.marker === "•" ? Qt.rgba(Theme.colors.slot129.r, Theme.colors.slot129.g,
                                                                   Theme.colors.slot129.b, 77 / 255)
                                                          : Theme.colors.slot129
                    }
                }
                Component {
                    id: checkboxMarker
                    Item {
                        width: 24
                        height: root.bodyFont.pixelSize * 1.4
                        Rectangle {
                            objectName: "blockTaskBox"
                            readonly property bool ticked: view.block.checkbox === 1
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            radius: 4
                            color: "transparent"
                            border.width: ticked ? 2 : 1
                            border.color: ticked ? Theme.colors.slot126 : Theme.colors.slot168
                            QueltIcon {
                                objectName: "blockTaskCheck"
                                anchors.centerIn: parent
                                visible: parent.ticked
                                family: "AppIcons12"
                                codePoint: 0xE904
                                size: 12
                                color: Theme.colors.slot126
                            }
                        }
                    }
                }
            }

            Loader {
                id: content
                x: view.indent
                width: view.width - view.indent
                sourceComponent: {
                    switch (view.block.kind) {
                    case "code": return codeBlock
                    case "rule": return ruleBlock
                    case "table": return tableBlock
                    case "image": return imageBlock
                    default: return textBlock
                    }
                }
            }

            Component {
                id: textBlock
                MessageTextBlock {
                    width: content.width
                    textColor: root.textColor
                    textModel: root.textModel
                    blockIndex: view.block.first
                    lastIndex: view.block.last
                    headingFonts: root.headingFonts
                    blockSpacing: root.blockSpacing
                    font: root.bodyFont
                    codeFont: root.inlineCodeFont
                    reserveWidth: view.last ? root.reserveWidth : 0
                    coverColor: root.coverColor
                    selectionActive: root.selectionActive
                    onLinkTapped: url => root.linkTapped(url)
                    onSecondaryTapped: (url, x, y) => {
                        const p = mapToItem(root, x, y)
                        root.secondaryTapped(this, url, p.x, p.y)
                    }
                    onHasSelectionChanged: root.selectionChanged(this, hasSelection)
                    onFocusLost: root.focusLost()
                }
            }

            Component {
                id: codeBlock
                Rectangle {
                    objectName: "codeBlock"
                    width: content.width
                    implicitWidth: code.implicitWidth + 24
                    height: flick.height + 24
                    radius: 8
                    color: Theme.colors.slot132
                    Flickable {
                        id: flick
                        x: 12
                        y: 12
                        width: parent.width - 24
                        height: code.implicitHeight + (bar.visible ? bar.height : 0)
                        contentWidth: code.implicitWidth
                        contentHeight: code.implicitHeight
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.horizontal: ScrollBar {
                            id: bar
                            objectName: "codeScrollBar"
                            policy: flick.contentWidth > flick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            visible: policy === ScrollBar.AlwaysOn
                        }
                        TextEdit {
                            id: code
                            objectName: "codeText"
                            textFormat: TextEdit.RichText
                            Component.onCompleted: root.textModel.fillCode(textDocument, view.block.index, root.codeFont,
                                                                          Theme.colors.slot129)
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.NoWrap
                            font: root.codeFont
                            color: Theme.colors.slot129
                            selectionColor: Theme.textSelection
                            TapHandler {
                                acceptedButtons: Qt.RightButton
                                gesturePolicy: TapHandler.WithinBounds
                                onTapped: eventPoint => {
                                    const p = code.mapToItem(root, eventPoint.position.x, eventPoint.position.y)
                                    root.secondaryTapped(code, "", p.x, p.y)
                                }
                            }
                            onSelectedTextChanged: root.selectionChanged(code, selectedText.length > 0)
                        }
                    }
                }
            }

            Component {
                id: ruleBlock
                Item {
                    width: content.width
                    height: 9
                    Rectangle {
                        objectName: "rule"
                        y: 4
                        width: parent.width
                        height: 1
                        color: Theme.colors.slot168
                    }
                }
            }

            Component {
                id: tableBlock
                // Each column as wide as its widest cell; a wider table
                // scrolls sideways inside its rounded frame.
                Flickable {
                    objectName: "table"
                    width: content.width
                    implicitWidth: frame.width
                    height: frame.height
                    contentWidth: frame.width
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Item {
                        id: frame
                        width: cells.implicitWidth + 2
                        height: cells.implicitHeight + 2
                        MessageTextBlock {
                            id: cells
                            objectName: "tableCells"
                            x: 1
                            y: 1
                            width: implicitWidth
                            wrap: false
                            isTable: true
                            textModel: root.textModel
                            blockIndex: view.block.index
                            font: root.bodyFont
                            codeFont: root.inlineCodeFont
                            coverColor: root.coverColor
                            selectionActive: root.selectionActive
                            onLinkTapped: url => root.linkTapped(url)
                            onSecondaryTapped: (url, x, y) => {
                                const p = mapToItem(root, x, y)
                                root.secondaryTapped(this, url, p.x, p.y)
                            }
                            onHasSelectionChanged: root.selectionChanged(this, hasSelection)
                            onFocusLost: root.focusLost()
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: "transparent"
                            border.color: Theme.colors.slot168
                            border.width: 1
                        }
                    }
                }
            }

            Component {
                id: imageBlock
                Item {
                    id: picture
                    readonly property string source: root.environment ? root.environment.imageSource(view.block.source) : ""
                    readonly property bool failed: source.length === 0 || image.status === Image.Error
                    width: content.width
                    implicitWidth: failed ? failure.implicitWidth : Math.max(image.implicitWidth, 40)
                    height: failed ? failure.height : (image.status === Image.Ready ? image.height : 40)

                    Image {
                        id: image
                        objectName: "picture"
                        visible: status === Image.Ready
                        source: picture.source
                        asynchronous: true
                        sourceSize.width: 1200
                        width: Math.min(implicitWidth, picture.width)
                        height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
                        fillMode: Image.PreserveAspectFit
                        // Rounded where shader effects draw; square in the
                        // software renderer rather than not at all.
                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: OpacityMask {
                            maskSource: Rectangle {
                                width: image.width
                                height: image.height
                                radius: 8
                            }
                        }
                    }
                    Rectangle {
                        objectName: "pictureLoading"
                        visible: !picture.failed && image.status !== Image.Ready
                        width: 40
                        height: 40
                        radius: 8
                        color: Theme.colors.slot132
                        Ui.CircularProgress {
                            anchors.centerIn: parent
                            size: 20
                            strokeWidth: 2
                            color: Theme.colors.slot126
                        }
                    }
                    Column {
                        id: failure
                        objectName: "pictureFailure"
                        visible: picture.failed
                        width: picture.width
                        spacing: 4
                        Row {
                            spacing: 6
                            QueltIcon {
                                family: "AppIcons24"
                                codePoint: 0xE938
                                size: 24
                                color: Theme.colors.slot129
                            }
                            Text {
                                objectName: "pictureTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                text: view.block.title.length > 0 ? view.block.title : view.block.alt
                                textFormat: Text.PlainText
                                font: root.bodyFont
                                color: Theme.colors.slot129
                            }
                        }
                        TextEdit {
                            objectName: "pictureAddress"
                            width: parent.width
                            text: view.block.source
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font: root.bodyFont
                            color: Theme.colors.slot126
                            selectionColor: Theme.textSelection
                        }
                    }
                }
            }
        }
    }
}
