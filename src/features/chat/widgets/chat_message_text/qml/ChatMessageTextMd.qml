import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.MessageText

// A message's plain body drawn as GitHub-flavoured markdown: headings at
// 28, 24 and 20, lists numbered from 1, task boxes, tables, code in JetBrains
// Mono. Only https links open (through the deep-link handling first). A
// secondary tap opens the message's menu, or the copy menu while text is
// selected; a long press opens nothing. As wide as the bubble allows.
Item {
    id: root

    property string text
    property string eventId
    property MessageTextEnvironment environment: null
    property color coverColor: Theme.colors.slot11

    readonly property alias textModel: model
    property bool selectionFlag: false
    property var selectedBlock: null

    signal messageMenuRequested(real x, real y)

    implicitWidth: blocks.contentWidth
    implicitHeight: blocks.height

    ChatMessageTextModel {
        id: model
        text: root.text
        eventId: root.eventId
        markdown: true
        environment: root.environment
    }

    ChatMessageTextBlocks {
        id: blocks
        width: root.width
        textModel: model
        environment: root.environment
        blockSpacing: 12
        markdownStyle: true
        coverColor: root.coverColor
        selectionActive: root.selectionFlag
        onLinkTapped: url => model.openLink(url)
        onSecondaryTapped: (block, url, x, y) => {
            if (root.selectionFlag) {
                MessageTextMenu.open([{title: Texts.copy, icon: 0xE879, iconFamily: "QueltIcons24",
                             onPressed: function() {
                                 if (root.selectedBlock && root.selectedBlock.copySelection)
                                     root.selectedBlock.copySelection()
                                 else if (root.selectedBlock)
                                     model.copyText(root.selectedBlock.selectedText.replace(/\u2029/g, "\n"))
                                 MessageTextMenu.close()
                             }}], root, x, y)
                return
            }
            root.messageMenuRequested(x, y)
        }
        onSelectionChanged: (block, selected) => {
            if (selected)
                root.selectedBlock = block
            else if (root.selectedBlock === block)
                root.selectedBlock = null
            Qt.callLater(() => { root.selectionFlag = root.selectedBlock !== null })
        }
        onFocusLost: Qt.callLater(() => { root.selectionFlag = false })
    }
}
