import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.EmojiPicker

// The scrolling emoji list: a 40-pixel band (under the category bar), the
// favourites, the recent emojis, one section per category, and a band at
// the end. Cells are 32 wide, spread over the width with at least 12
// between them, rows 40 apart. Only the rows in view are made; where each
// section starts comes from the model's arithmetic. Every scroll reports
// its position, which moves the bar's mark.
Flickable {
    id: root
    objectName: "emojisList"

    property EmojisPickerModel model: null
    property string menuEmoji: ""
    signal picked(string emoji)
    signal menuRequested(string kind, string emoji, Item cell)

    readonly property real band: 40
    readonly property int columns: model ? model.columns : 1
    readonly property real spacing: columns > 1 ? (width - 16 - columns * 32) / (columns - 1) : 0

    function scrollTo(offset) {
        if (offset < 0)
            return
        scroll.stop()
        scroll.to = Math.max(0, Math.min(offset, contentHeight - height))
        scroll.start()
    }

    contentWidth: width
    contentHeight: band + (model ? model.contentHeight : 0) + band
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    onWidthChanged: if (model) model.width = width
    onModelChanged: if (model) model.width = width
    onContentYChanged: if (model) model.reportScroll(contentY)
    onContentHeightChanged: {
        const end = Math.max(0, contentHeight - height)
        if (contentY > end) {
            scroll.stop()
            contentY = end
        }
    }

    NumberAnimation {
        id: scroll
        target: root
        property: "contentY"
        duration: 200
        easing.type: Easing.Linear
    }

    Repeater {
        model: root.model ? root.model.sections : []
        delegate: Item {
            id: section
            required property var modelData
            objectName: modelData.key
            x: 8
            y: root.band + modelData.offset
            width: root.width - 16
            height: modelData.height
            readonly property var emojis: modelData.emojis
            readonly property string title: modelData.kind === "favorites" ? Texts.favorites
                                          : modelData.kind === "recent" ? Texts.recent : modelData.title
            readonly property int rows: Math.max(1, Math.ceil(emojis.length / root.columns))
            readonly property int firstRow: Math.max(0, Math.floor((root.contentY - y - 30) / 40) - 1)
            readonly property int lastRow: Math.min(rows - 1, Math.floor((root.contentY + root.height - y - 30) / 40) + 1)

            Text {
                y: 8
                width: parent.width
                text: section.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot131
            }
            Repeater {
                model: Math.max(0, section.lastRow - section.firstRow + 1)
                delegate: Item {
                    id: row
                    required property int index
                    readonly property int rowIndex: section.firstRow + index
                    readonly property var cells: section.emojis.slice(rowIndex * root.columns, (rowIndex + 1) * root.columns)
                    y: 30 + rowIndex * 40
                    width: section.width
                    height: 32
                    Repeater {
                        id: cellRepeater
                        model: row.cells
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            objectName: "EmojiItem_" + section.title + "_" + modelData.unified
                            x: index * (32 + root.spacing)
                            width: 32
                            height: 32
                            radius: 8
                            color: root.menuEmoji === modelData.emoji ? Theme.colors.slot21 : "transparent"
                            EmojiSymbol {
                                anchors.centerIn: parent
                                emoji: parent.modelData.emoji
                                size: 24
                            }
                        }
                    }
                    // One target per row: the cell under the pointer answers.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: Qt.PointingHandCursor
                        onClicked: mouse => {
                            const cell = Math.floor(mouse.x / (32 + root.spacing))
                            if (cell < 0 || cell >= row.cells.length || mouse.x - cell * (32 + root.spacing) > 32)
                                return
                            const emoji = row.cells[cell].emoji
                            if (mouse.button === Qt.RightButton)
                                root.menuRequested(section.modelData.kind, emoji, cellRepeater.itemAt(cell))
                            else
                                root.picked(emoji)
                        }
                    }
                }
            }
        }
    }
}
