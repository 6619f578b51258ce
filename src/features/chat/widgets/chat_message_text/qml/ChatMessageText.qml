import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.MessageText
import "HeadingFonts.js" as HeadingFonts

// The text of a text bubble in one of three drawings, chosen once per
// message from the event: plain text with its web and mail addresses
// linked, a body of links only, or cleaned HTML (mentions in the link
// colour at regular weight without underline, spoilers blurred until
// tapped). A tap on a link opens it; a secondary tap opens the link menu
// (copy link, open in the browser, copy the whole message) or, away from
// links, the message's own menu; while text is selected a secondary tap
// opens the selection's copy menu instead.
//
// The info line (`infoLine`) sits at the end of the last line for plain and
// links-only texts, with room kept free for it, and on its own row below
// the HTML.
Item {
    id: root

    property string text
    property var content: ({})
    property string eventId
    property MessageTextEnvironment environment: null
    property Component infoLine: null
    // The bubble's fill, under spoiler covers.
    property color coverColor: Theme.colors.slot11
    // The colour of the message's own text (a notice reads quieter).
    property color textColor: Theme.colors.slot129
    // Link and copy menus shown here; a host that shows them itself turns
    // this off and listens to the signals.
    property bool showsOwnMenus: true

    readonly property alias textModel: model
    readonly property string rendering: model.rendering
    property bool selectionFlag: false
    property var selectedBlock: null

    signal showMenuRequested(var items, real x, real y)
    signal hideMenuRequested()
    signal messageMenuRequested(real x, real y)
    // The HTML drawing going away lets the message's overlay open again.
    signal overlayBlockChanged(bool blocked)

    readonly property bool infoInline: rendering !== "html"
    readonly property real blockSpacing: 8
    readonly property real textHeight: oneBlock ? single.height
                                                : (blockList.item ? blockList.item.height : 0)
    implicitWidth: Math.max(oneBlock ? single.implicitWidth
                                     : (blockList.item ? blockList.item.contentWidth : 0),
                            info.item ? info.item.implicitWidth : 0)
    implicitHeight: textHeight + (info.item && !infoInline ? 4 + info.item.height : 0)

    Component.onDestruction: root.overlayBlockChanged(false)

    ChatMessageTextModel {
        id: model
        text: root.text
        content: root.content
        eventId: root.eventId
        environment: root.environment
    }

    function copySelection() {
        if (selectedBlock && selectedBlock.copySelection)
            selectedBlock.copySelection()
        else if (selectedBlock && selectedBlock.selectedText)
            model.copyText(selectedBlock.selectedText.replace(/\u2029/g, "\n"))
    }
    function linkMenuItems(url) {
        return model.linkMenuEntries().map(entry => ({
            title: entry.title,
            icon: entry.icon,
            iconFamily: entry.iconFamily,
            action: entry.action,
            onPressed: function() {
                model.runLinkAction(entry.action, url)
                MessageTextMenu.close()
                root.hideMenuRequested()
            }
        }))
    }
    function secondaryTap(block, url, x, y) {
        if (root.selectionFlag) {
            MessageTextMenu.open([{title: Texts.copy, icon: 0xE879, iconFamily: "QueltIcons24",
                         onPressed: function() { root.copySelection(); MessageTextMenu.close() }}], root, x, y)
            return
        }
        if (url.length > 0) {
            const items = linkMenuItems(url)
            root.showMenuRequested(items, x, y)
            if (root.showsOwnMenus)
                MessageTextMenu.open(items, root, x, y)
            return
        }
        root.messageMenuRequested(x, y)
    }

    // Plain and links-only texts, and HTML of paragraphs only, are one
    // text: drawn straight, without the block list around it.
    readonly property bool oneBlock: rendering !== "html"
                                     || (model.items.length === 1 && model.items[0].kind === "text")
    readonly property real reserve: root.infoInline && info.item ? info.item.implicitWidth + 8 : 0
    MessageTextBlock {
        id: single
        visible: root.oneBlock
        width: root.width
        textModel: root.oneBlock ? model : null
        blockIndex: 0
        lastIndex: model.items.length > 0 ? model.items[0].last : 0
        headingFonts: model.rendering === "html" ? HeadingFonts.of(Theme.texts) : []
        blockSpacing: root.blockSpacing
        reserveWidth: root.reserve
        coverColor: root.coverColor
        textColor: root.textColor
        selectionActive: root.selectionFlag
        onLinkTapped: url => model.openLink(url)
        onSecondaryTapped: (url, x, y) => {
            const p = mapToItem(root, x, y)
            root.secondaryTap(this, url, p.x, p.y)
        }
        onHasSelectionChanged: root.blockSelectionChanged(this, hasSelection)
        onFocusLost: Qt.callLater(() => { root.selectionFlag = false })
    }
    function blockSelectionChanged(block, selected) {
        if (selected)
            root.selectedBlock = block
        else if (root.selectedBlock === block)
            root.selectedBlock = null
        // The flag follows after the frame, as the menus read it.
        Qt.callLater(() => { root.selectionFlag = root.selectedBlock !== null })
    }

    // Bodies of several kinds of blocks: the block list, made only for them.
    Loader {
        id: blockList
        active: !root.oneBlock
        width: root.width
        sourceComponent: ChatMessageTextBlocks {
            width: root.width
            textModel: model
            environment: root.environment
            blockSpacing: root.blockSpacing
            coverColor: root.coverColor
            textColor: root.textColor
            selectionActive: root.selectionFlag
            reserveWidth: root.reserve
            onLinkTapped: url => model.openLink(url)
            onSecondaryTapped: (block, url, x, y) => root.secondaryTap(block, url, x, y)
            onSelectionChanged: (block, selected) => root.blockSelectionChanged(block, selected)
            onFocusLost: Qt.callLater(() => { root.selectionFlag = false })
        }
    }

    Loader {
        id: info
        objectName: "infoLine"
        sourceComponent: root.infoLine
        x: root.width - width
        y: root.infoInline ? root.textHeight - height : root.textHeight + 4
    }
}
