import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Ui as Ui

// The reaction search: a 310 by 310 face of the overlay's reactions panel
// with a search field, a sectioned grid of every reaction emoji (recent
// first, then the catalogue's categories) and a bar of category icons along
// the bottom. An icon scrolls the grid to its section; scrolling moves the
// icon highlight. Sections are built only near the visible part; where each
// starts comes from the model's arithmetic, not from measuring them.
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
                        // Built only near the visible part of the grid.
                        readonly property bool near: y + height > grid.contentY - grid.height
                                                     && y < grid.contentY + 2 * grid.height
                        Loader {
                            anchors.fill: parent
                            active: section.near
                            sourceComponent: Item {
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
                                Grid {
                                    y: 23 + 4
                                    columns: root.model ? root.model.columns : 1
                                    Repeater {
                                        model: section.modelData.emojis
                                        delegate: Item {
                                            id: cell
                                            required property string modelData
                                            objectName: "ReactionsItem_" + section.modelData.name + "_" + modelData
                                            width: 40
                                            height: 40
                                            EmojiSymbol {
                                                anchors.fill: parent
                                                emoji: cell.modelData
                                                size: 28
                                            }
                                            MouseArea {
                                                anchors.fill: parent
                                                cursorShape: Qt.PointingHandCursor
                                                onClicked: root.picked(cell.modelData)
                                            }
                                        }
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
