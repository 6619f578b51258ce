import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Pinned

// Every pinned message of the room at once, the most recently pinned
// lowest, with a go button beside each; unreadable ones are one line each
// above them. A user who may change the pins unpins one message from its
// right-click menu or all of them from the bar at the bottom.
Item {
    id: list
    objectName: "pinnedMessagesList"

    required property PinnedMessagesModel model
    property string ownUserId: ""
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
        Text {
            textFormat: Text.PlainText
            objectName: "pinnedListBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            color: Theme.colors.slot2
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: list.closeRequested() }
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

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: Math.max(height, column.implicitHeight)
        contentY: Math.max(0, contentHeight - height)
        clip: true
        Column {
            id: column
            width: scroller.width
            y: scroller.contentHeight - implicitHeight
            Repeater {
                model: list.unavailablePages
                delegate: Text {
                    textFormat: Text.PlainText
                    objectName: "pinnedListUnavailable"
                    x: 12
                    width: column.width - 24
                    topPadding: 4
                    bottomPadding: 4
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: Texts.chat_pin_encrypted
                    font.pixelSize: 14
                    color: Theme.colors.slot9
                }
            }
            // The readable messages: the most recently pinned at the bottom.
            Repeater {
                model: list.shownPages.slice().reverse()
                delegate: Column {
                    id: entry
                    required property var modelData
                    readonly property bool own: modelData.sender === list.ownUserId
                    readonly property string dateAbove: list.model.dateAbove(modelData.index)
                    objectName: "pinnedListItem_" + modelData.eventId
                    width: column.width
                    Text {
                        textFormat: Text.PlainText
                        objectName: "pinnedListDate"
                        visible: entry.dateAbove.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: 4
                        text: entry.dateAbove
                        font.pixelSize: 13
                        color: Theme.colors.slot9
                    }
                    Item {
                        width: parent.width
                        height: 4
                    }
                    // Other members' messages carry their sender's name.
                    Text {
                        textFormat: Text.PlainText
                        objectName: "pinnedListSender"
                        visible: !entry.own
                        x: 12
                        width: parent.width - 24
                        bottomPadding: 9
                        elide: Text.ElideRight
                        text: entry.modelData.senderName
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.colors.slot2
                    }
                    Item {
                        width: parent.width
                        height: bubble.height
                        Rectangle {
                            id: bubble
                            x: entry.own ? parent.width - width - 12 : 12
                            width: Math.min(bubbleText.implicitWidth + 24, parent.width - 120)
                            height: bubbleText.implicitHeight + 16
                            radius: 16
                            color: entry.own ? Theme.colors.slot12 : Theme.colors.slot10
                            Text {
                                textFormat: Text.PlainText
                                id: bubbleText
                                objectName: "pinnedListText"
                                x: 12
                                y: 8
                                width: parent.width - 24
                                wrapMode: Text.Wrap
                                text: entry.modelData.kind === "image" ? Texts.attachment_picture : entry.modelData.text
                                font.pixelSize: 15
                                color: Theme.colors.slot1
                            }
                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.RightButton
                                enabled: list.model.canModify
                                onClicked: mouse => menu.openAt(entry.modelData.eventId, bubble, mouse.x, mouse.y)
                            }
                        }
                        Rectangle {
                            objectName: "pinnedListGo_" + entry.modelData.eventId
                            width: 40
                            height: 40
                            radius: 20
                            anchors.verticalCenter: bubble.verticalCenter
                            x: entry.own ? bubble.x - 12 - width : bubble.x + bubble.width + 12
                            color: Theme.colors.slot10
                            Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u2197"; font.pixelSize: 18; color: Theme.colors.slot2 }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    list.goToEvent(entry.modelData.eventId)
                                    list.closeRequested()
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: 4
                    }
                }
            }
            Item {
                width: 1
                height: (list.model.canModify ? 64 : 0) + 8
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
