import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Pinned

// The pinned-messages strip: the count indicator, one page per pinned
// message (most recently pinned first, then the unreadable ones) and the
// action button (unpin the only pin, or open the list).
Item {
    id: bar
    objectName: "pinnedMessagesBar"

    required property PinnedMessagesModel model
    // Asks the user; calls `onYes` when the answer is yes.
    property var confirm: (title, description, actionTitle, onYes) => onYes()

    signal listRequested()

    implicitHeight: 44
    width: parent ? parent.width : 0
    height: implicitHeight

    Rectangle { anchors.fill: parent; color: Theme.colors.bgPage }
    Rectangle { width: parent.width; height: 1; color: Theme.colors.slot168 }

    Item {
        id: indicator
        objectName: "pinnedIndicator"
        x: 12
        width: 2
        height: bar.height
        clip: true
        // Only the bars that can be in view are made (a room may pin any
        // number of messages): each sits at its own place in the column.
        readonly property real barStep: bar.model.indicatorBarHeight + 2
        readonly property int anchorBar: Math.min(bar.model.currentIndex, Math.max(0, bar.model.count - 1))
        readonly property int firstBar: Math.max(0, anchorBar - 5)
        readonly property int lastBar: Math.min(bar.model.count, anchorBar + 6)
        Repeater {
            objectName: "pinnedIndicatorBars"
            model: Math.max(0, indicator.lastBar - indicator.firstBar)
            delegate: Rectangle {
                required property int index
                // Bar 0 is at the bottom.
                readonly property int barIndex: indicator.firstBar + index
                width: 2
                height: bar.model.indicatorBarHeight
                radius: 6
                y: indicator.height - bar.model.indicatorBottom - barIndex * indicator.barStep - height
                color: barIndex === bar.model.currentIndex ? Theme.colors.slot2 : Theme.colors.slot9
            }
        }
    }

    ListView {
        id: pages
        objectName: "pinnedPages"
        anchors.left: indicator.right
        anchors.leftMargin: 8
        anchors.right: actionButton.visible ? actionButton.left : parent.right
        anchors.rightMargin: 12
        height: bar.height
        clip: true
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: bar.model.pages
        highlightMoveDuration: 0
        // The view follows the model's page without animation, after the
        // frame that changed it.
        function follow() {
            if (count === 0 || bar.model.currentIndex >= count)
                return
            currentIndex = bar.model.currentIndex
            positionViewAtIndex(bar.model.currentIndex, ListView.Beginning)
        }
        Connections {
            target: bar.model
            function onCurrentIndexChanged() { Qt.callLater(pages.follow) }
            function onPagesChanged() { Qt.callLater(pages.follow) }
        }
        Component.onCompleted: Qt.callLater(pages.follow)
        onMovementEnded: bar.model.currentIndex = indexAt(contentX + width / 2, height / 2)
        delegate: Item {
            id: page
            required property var modelData
            objectName: "pinnedPage_" + modelData.index
            width: pages.width
            height: pages.height
            Rectangle {
                id: picture
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 6
                color: Theme.colors.slot12
                Image {
                    objectName: "pinnedPageThumbnail"
                    anchors.fill: parent
                    visible: status === Image.Ready
                    source: page.modelData.kind === "image" ? page.modelData.thumbnail : ""
                    fillMode: Image.PreserveAspectCrop
                    sourceSize: Qt.size(64, 64)
                    asynchronous: true
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !(page.modelData.kind === "image" && page.modelData.thumbnail.length > 0)
                    font.pixelSize: 16
                    color: Theme.colors.slot2
                    text: ({ text: "\u2261", link: "\u{1F517}", file: "\u{1F4C4}", image: "\u{1F5BC}",
                             unavailable: "\u{1F512}" })[page.modelData.kind] || ""
                }
            }
            Column {
                anchors.left: picture.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    objectName: "pinnedPageTitle"
                    width: parent.width
                    elide: Text.ElideRight
                    text: Texts.tr.chat_pinned_header_event_title(page.modelData.number)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.colors.slot2
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "pinnedPageText"
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: page.modelData.unavailable ? Texts.chat_pin_encrypted
                          : page.modelData.kind === "image" ? Texts.attachment_picture
                          : page.modelData.text
                    font.pixelSize: 13
                    color: Theme.colors.slot1
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: bar.model.tap(page.modelData.index)
            }
        }
    }

    Rectangle {
        id: actionButton
        objectName: bar.model.action === "list" ? "pinnedListButton" : "pinnedUnpinButton"
        visible: bar.model.action !== "none"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        color: "transparent"
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            font.pixelSize: 20
            color: Theme.colors.slot1
            text: bar.model.action === "list" ? "\u2630" : "\u2715"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (bar.model.action === "list") {
                    bar.listRequested()
                    return
                }
                if (bar.model.count !== 1)
                    return
                bar.confirm(Texts.chat_pin_action_unpin_title, Texts.chat_pin_action_unpin_description,
                            Texts.chat_pin_action_unpin_title, () => {
                                if (bar.model.pinnedIds.length === 1)
                                    bar.model.unpinSingle()
                            })
            }
        }
    }
}
