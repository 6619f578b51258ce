import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Ui as Ui

// The reaction search: a 310 by 310 face of the overlay's reactions panel
// with a search field, a sectioned grid of every reaction emoji (recent
// first, then the catalogue's categories) and a bar of category icons along
// the bottom. An icon scrolls the grid to its section; scrolling moves the
// icon highlight. Only the rows of emojis in view are made; where each
// section and row starts comes from the model's arithmetic, not from
// measuring them.
Item {
    id: root
    objectName: "reactionsSearch"

    // A ReactionsPickerModel.
    property QtObject model: null

    signal closeRequested()
    signal picked(string emoji)

    width: 310
    height: 310

    // The bar's icons, by category index.
    readonly property var categoryGlyphs: [59757, 59658, 59725, 59695, 59662, 59676, 59711, 59763, 59690]
    readonly property var sections: model ? model.sections : []
    // The section the bar highlights: the one at the grid's scroll position.
    property int selectedSection: model && sections.length > 0 ? model.sectionAt(grid.contentY) : -1

    function scrollToSection(index) {
        if (index < 0 || index >= sections.length)
            return
        scrollAnimation.stop()
        const end = Math.max(0, Math.min(sections[index].offset, grid.contentHeight - grid.height))
        scrollAnimation.to = end
        scrollAnimation.start()
    }

    Component.onCompleted: field.forceFocus()
    Component.onDestruction: if (model) model.query = ""

    Ui.SearchTextField {
        id: field
        objectName: "reactionsSearchField"
        x: 12
        y: 8
        width: parent.width - 24
        isAlwaysShowClose: true
        hasCloseAction: true
        onChanged: value => { if (root.model) root.model.query = value }
        onClear: { if (root.model) root.model.query = "" }
        onClose: root.closeRequested()
    }

    Item {
        id: body
        anchors.top: field.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        Flickable {
            id: grid
            objectName: "reactionsGrid"
            x: 4
            width: parent.width - 8
            height: parent.height
            contentWidth: width
            // The empty 40 px at the end lets the last row clear the bar.
            contentHeight: sectionColumn.height + 40
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            onWidthChanged: if (root.model) root.model.gridWidth = width
            // A search that shortens the grid keeps its position inside it.
            onContentHeightChanged: {
                const end = Math.max(0, contentHeight - height)
                if (contentY > end) {
                    scrollAnimation.stop()
                    contentY = end
                }
            }
            Component.onCompleted: if (root.model) root.model.gridWidth = width

            NumberAnimation {
                id: scrollAnimation
                target: grid
                property: "contentY"
                duration: 200
                easing.type: Easing.Linear
            }

            Column {
                id: sectionColumn
                width: grid.width
                Repeater {
                    model: root.sections
                    delegate: Item {
                        id: section
                        required property var modelData
                        required property int index
                        objectName: "ReactionsCategory_" + modelData.name
                        width: sectionColumn.width
                        height: modelData.height
                        readonly property var emojis: modelData.emojis
                        readonly property int columns: root.model ? root.model.columns : 1
                        readonly property int rows: Math.max(1, Math.ceil(emojis.length / columns))
                        // Only the rows in view (and one on either side) are
                        // made; where a row lies follows from its number.
                        readonly property real firstCellsY: 23 + 4
                        readonly property int firstRow: Math.max(0, Math.floor((grid.contentY - y - firstCellsY) / 40) - 1)
                        readonly property int lastRow: Math.min(rows - 1,
                            Math.floor((grid.contentY + grid.height - y - firstCellsY) / 40) + 1)

                        Text {
                            objectName: "sectionHeader"
                            x: 8
                            y: 4
                            height: 15
                            width: parent.width - 16
                            verticalAlignment: Text.AlignVCenter
                            text: section.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.texts.bodySmall.font
                            color: Theme.colors.slot131
                        }
                        Repeater {
                            model: Math.max(0, section.lastRow - section.firstRow + 1)
                            delegate: Item {
                                id: emojiRow
                                required property int index
                                readonly property int row: section.firstRow + index
                                readonly property var cells: section.emojis.slice(row * section.columns,
                                                                                  (row + 1) * section.columns)
                                y: section.firstCellsY + row * 40
                                width: cells.length * 40
                                height: 40
                                Row {
                                    Repeater {
                                        model: emojiRow.cells
                                        delegate: EmojiSymbol {
                                            required property string modelData
                                            objectName: "ReactionsItem_" + section.modelData.name + "_" + modelData
                                            width: 40
                                            height: 40
                                            emoji: modelData
                                            size: 28
                                        }
                                    }
                                }
                                // One target per row: the cell under the pointer is picked.
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: mouse => {
                                        const cell = Math.floor(mouse.x / 40)
                                        if (cell >= 0 && cell < emojiRow.cells.length)
                                            root.picked(emojiRow.cells[cell])
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // The category bar, over the bottom of the grid.
        Item {
            id: bar
            objectName: "reactionsCategories"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 40
            clip: true

            // Clicks on the bar never reach the cells under it.
            MouseArea {
                anchors.fill: parent
            }
            ShaderEffectSource {
                id: behindBar
                sourceItem: grid
                sourceRect: Qt.rect(0, grid.height - bar.height, grid.width, bar.height)
                width: bar.width
                height: bar.height
                visible: false
            }
            FastBlur {
                anchors.fill: parent
                source: behindBar
                radius: 24
            }
            Rectangle {
                anchors.fill: parent
                color: Theme.colors.slot11
                opacity: 0.8
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.colors.slot146
            }
            ListView {
                objectName: "categoryIcons"
                x: 5
                y: 4
                width: parent.width - 10
                height: 32
                orientation: ListView.Horizontal
                clip: true
                model: root.sections
                delegate: Item {
                    id: icon
                    required property var modelData
                    required property int index
                    objectName: modelData.recent ? "categoryIcon_recent" : "categoryIcon_" + modelData.category
                    readonly property bool selected: root.selectedSection === index
                    width: 24 + 10
                    height: 32
                    QueltIcon {
                        x: 5
                        anchors.verticalCenter: parent.verticalCenter
                        family: "AppIcons24"
                        codePoint: icon.modelData.recent ? 59668 : root.categoryGlyphs[icon.modelData.category]
                        size: 24
                        color: icon.selected ? Theme.colors.slot2 : Theme.colors.slot115
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.scrollToSection(icon.index)
                    }
                }
            }
        }
    }
}
