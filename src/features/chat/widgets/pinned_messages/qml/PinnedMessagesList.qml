import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Pinned
import Quelt.Features.Chat.Message

// Every pinned message of the room at once, the most recently pinned
// lowest, drawn as the conversation draws its messages, with a go button
// beside each; unreadable ones are one line each above them. A user who may change the pins unpins one message from its
// right-click menu or all of them from the bar at the bottom.
Item {
    id: list
    objectName: "pinnedMessagesList"

    required property PinnedMessagesModel model
    property string ownUserId: ""
    // The readable messages as message-list items (see PinListMessages).
    property ChatMessagesListBinding messages: null
    property var confirm: (title, description, actionTitle, onYes) => onYes()
    // Messages unpinned here, hidden until the room's list follows.
    property var removed: []
    readonly property var shownPages: model.pages.filter(p => !p.unavailable && removed.indexOf(p.eventId) < 0)
    readonly property var unavailablePages: model.pages.filter(p => p.unavailable)
    readonly property int shownCount: shownPages.length + unavailablePages.length

    signal closeRequested()
    signal goToEvent(string eventId)
    signal notice(string text)

    Rectangle { anchors.fill: parent; color: Theme.colors.bgPage }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Connections {
        target: list.model
        function onUnpinned(eventId) {
            if (eventId.length === 0) {
                list.closeRequested()
                return
            }
            list.removed = list.removed.concat([eventId])
            if (list.shownPages.length === 0 && list.unavailablePages.length === 0)
                list.closeRequested()
            else
                list.notice(Texts.chat_unpin_snack_message)
        }
        function onUnpinFailed() {
            list.notice("The pinned messages could not be changed")
        }
    }

    Item {
        id: header
        width: parent.width
        height: 48
        z: 2
        Rectangle { anchors.fill: parent; color: Theme.colors.bgPage }
        MouseArea {
            objectName: "pinnedListBack"
            x: 4
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            cursorShape: Qt.PointingHandCursor
            onClicked: list.closeRequested()
            QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 0xE910; size: 24; color: Theme.colors.slot2 }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "pinnedListTitle"
            anchors.centerIn: parent
            text: Texts.tr.chat_pin_list_title(list.shownCount)
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.colors.slot1
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.colors.slot168 }
    }

    Column {
        id: unavailableRows
        anchors.top: header.bottom
        width: parent.width
        Repeater {
            model: list.unavailablePages
            delegate: Text {
                textFormat: Text.PlainText
                objectName: "pinnedListUnavailable"
                x: 12
                width: unavailableRows.width - 24
                topPadding: 4
                bottomPadding: 4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Texts.chat_pin_encrypted
                font.pixelSize: 14
                color: Theme.colors.slot9
            }
        }
    }

    // The readable messages, the most recently pinned lowest, with the
    // date above the last message of a day.
    ChatMessagesList {
        id: messagesView
        objectName: "pinnedListMessages"
        anchors.top: unavailableRows.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: list.model.canModify ? 64 : 0
        width: parent.width
        binding: list.messages
        // Filled by the pin list, not by a timeline.
        hasItems: true
        loadState: "none"
        showsAvatars: true
        showSenderName: true
        showStatus: false
        // Beside each bubble its go button; a right click on the bubble
        // opens the list's own menu.
        rowOverlay: Item {
            id: decoration
            readonly property var listRow: parent ? parent.listRow : null
            readonly property Item messageView: parent ? parent.messageView : null
            readonly property string eventId: listRow ? listRow.eventId : ""
            readonly property bool own: listRow ? !listRow.isOther : false
            readonly property Item frame: {
                const kids = messageView ? messageView.children : []
                for (let i = 0; i < kids.length; ++i) {
                    if (kids[i].objectName === "bubbleFrame")
                        return kids[i]
                }
                return null
            }
            objectName: "pinnedListItem_" + eventId
            visible: frame !== null
            MouseArea {
                id: bubbleArea
                objectName: "pinnedListBubble_" + decoration.eventId
                x: decoration.frame ? decoration.frame.x : 0
                y: decoration.frame ? decoration.frame.y : 0
                width: decoration.frame ? decoration.frame.width : 0
                height: decoration.frame ? decoration.frame.height : 0
                acceptedButtons: Qt.RightButton
                onClicked: mouse => {
                    if (list.model.canModify)
                        menu.openAt(decoration.eventId, bubbleArea, mouse.x, mouse.y)
                }
            }
            Rectangle {
                objectName: "pinnedListGo_" + decoration.eventId
                width: 40
                height: 40
                radius: 20
                y: bubbleArea.y + (bubbleArea.height - height) / 2
                x: decoration.own ? Math.max(4, bubbleArea.x - 12 - width)
                                  : Math.min(decoration.width - width - 4, bubbleArea.x + bubbleArea.width + 12)
                color: Theme.colors.slot10
                QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 0xE947; size: 24; color: Theme.colors.slot2 }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.goToEvent(decoration.eventId)
                        list.closeRequested()
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "pinnedListUnpinAll"
        visible: list.model.canModify
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        x: 8
        width: parent.width - 16
        height: 48
        radius: 16
        color: Theme.colors.slot10
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: Texts.chat_pin_list_unpin_all
            font.pixelSize: 17
            color: Theme.colors.slot1
        }
        MouseArea {
            anchors.fill: parent
            onClicked: list.confirm(Texts.chat_pin_action_unpin_all_title, Texts.chat_pin_action_unpin_all_description,
                                    Texts.chat_pin_action_unpin_all_action, () => list.model.unpinAll())
        }
    }

    Item {
        id: menu
        objectName: "pinnedListMenu"
        anchors.fill: parent
        visible: false
        z: 10
        property string eventId
        property real menuX: 0
        property real menuY: 0
        function openAt(eventId, item, x, y) {
            const p = item.mapToItem(list, x, y)
            menu.eventId = eventId
            menu.menuX = Math.min(p.x, list.width - 160)
            menu.menuY = Math.min(p.y, list.height - 58)
            menu.visible = true
        }
        MouseArea { anchors.fill: parent; onClicked: menu.visible = false }
        Rectangle {
            objectName: "pinnedListMenuUnpin"
            x: menu.menuX
            y: menu.menuY
            width: 160
            height: 58
            radius: 12
            color: Theme.colors.bgPage
            border.color: Theme.colors.slot168
            Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: Texts.chat_unpin_event; font.pixelSize: 15; color: Theme.colors.slot1 }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    menu.visible = false
                    const eventId = menu.eventId
                    list.confirm(Texts.chat_pin_action_unpin_title, Texts.chat_pin_action_unpin_description,
                                 Texts.chat_pin_action_unpin_title, () => list.model.unpin(eventId))
                }
            }
        }
    }
}
