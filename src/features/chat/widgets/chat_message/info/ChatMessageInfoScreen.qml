import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Donate
import Quelt.Features.Chat.Message.Info

// Who reacted to a message and who sent money for it: the donations day by
// day (donor, amount, network, time, transaction) and the emoji reactions
// with their counts, as they were when the screen opened.
Item {
    id: root
    objectName: "messageInfoScreen"

    property ChatMessageInfoModel model: ChatMessageInfoModel {}
    // Opened for an item of a message list: its message and reactions as
    // the list holds them when the screen opens.
    property ChatMessagesListBinding binding: null
    property string itemId
    signal backPressed()
    Component.onCompleted: if (binding && itemId.length > 0) model.openItem(binding, itemId)

    Rectangle { anchors.fill: parent; color: Theme.colors.bgPage }

    Connections {
        target: root.model
        function onTransactionCopied() {
            Popups.hideAllSnackBars(root)
            Popups.showCopySnackBar(root, Texts.chat_message_info_donate_transaction_copied)
        }
    }

    // The donations, one day chip and one box per day.
    ListView {
        id: donations
        objectName: "infoDonations"
        visible: root.model.showsDonations
        anchors.fill: parent
        topMargin: bar.height + 8
        bottomMargin: tabs.height + 8
        spacing: 8
        model: root.model.days
        delegate: Column {
            id: day
            required property int index
            required property var modelData
            objectName: "infoDay_" + index
            width: ListView.view.width
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: dayTitle.implicitWidth + 20
                height: dayTitle.implicitHeight + 8
                radius: height / 2
                color: Theme.colors.slot21
                Text {
                    id: dayTitle
                    objectName: "infoDayTitle"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    font: Theme.texts.bodySmall.font
                    color: Theme.colors.slot2
                    text: day.modelData.title
                }
            }
            Rectangle {
                x: 16
                width: parent.width - 32
                height: rows.height
                radius: 16
                color: Theme.colors.slot11
                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: day.modelData.donations
                        delegate: Item {
                            id: donation
                            required property int index
                            required property var modelData
                            objectName: "infoDonation_" + day.index + "_" + index
                            width: rows.width
                            height: 60
                            Rectangle {
                                visible: donation.index > 0
                                x: 16
                                width: parent.width - 32
                                height: 1
                                color: Theme.colors.slot21
                            }
                            Column {
                                x: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: (parent.width - 32) * 2 / 5
                                spacing: 2
                                Text {
                                    objectName: "infoDonor"
                                    width: parent.width
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    textFormat: Text.PlainText
                                    font: Theme.texts.bodyLarge.font
                                    color: Theme.colors.slot1
                                    text: donation.modelData.donor
                                }
                                Text {
                                    objectName: "infoTransaction"
                                    textFormat: Text.PlainText
                                    font.family: Theme.texts.bodySmall.font.family
                                    font.pixelSize: Theme.texts.bodySmall.font.pixelSize
                                    font.underline: true
                                    color: Theme.colors.slot126
                                    text: donation.modelData.shortTransaction
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: root.model.tapTransaction(day.index, donation.index)
                                    }
                                }
                            }
                            Column {
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: (parent.width - 32) * 3 / 5
                                spacing: 2
                                Row {
                                    anchors.right: parent.right
                                    spacing: 4
                                    DonateIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: donation.modelData.symbol
                                        icon: donation.modelData.icon
                                        size: 20
                                    }
                                    Text {
                                        objectName: "infoAmount"
                                        anchors.verticalCenter: parent.verticalCenter
                                        textFormat: Text.PlainText
                                        font: Theme.texts.bodyLarge.font
                                        color: Theme.colors.slot1
                                        text: donation.modelData.amount + " " + donation.modelData.symbol
                                    }
                                }
                                Text {
                                    objectName: "infoNetworkTime"
                                    anchors.right: parent.right
                                    textFormat: Text.PlainText
                                    font: Theme.texts.bodySmall.font
                                    color: Theme.colors.slot131
                                    text: donation.modelData.network + " · " + ChatMessageDateFormat.time(donation.modelData.time)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The emoji reactions with their counts.
    Flickable {
        objectName: "infoEmojis"
        visible: !root.model.showsDonations
        anchors.fill: parent
        topMargin: bar.height + 8
        bottomMargin: tabs.height + 8
        contentHeight: emojiBox.height
        Rectangle {
            id: emojiBox
            x: 16
            width: parent.width - 32
            height: emojiRows.height
            radius: 16
            color: Theme.colors.slot11
            visible: root.model.emojis.length > 0
            Column {
                id: emojiRows
                width: parent.width
                Repeater {
                    model: root.model.emojis
                    delegate: Item {
                        id: emojiRow
                        required property int index
                        required property var modelData
                        objectName: "infoEmoji_" + index
                        width: emojiRows.width
                        height: 52
                        Rectangle {
                            visible: emojiRow.index > 0
                            x: 16
                            width: parent.width - 32
                            height: 1
                            color: Theme.colors.slot21
                        }
                        Text {
                            objectName: "infoEmojiCount"
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 32 - 40
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                            font: Theme.texts.bodyLarge.font
                            color: Theme.colors.slot1
                            text: Texts.chat_message_info_emoji_users_count(emojiRow.modelData.count)
                        }
                        EmojiSymbol {
                            objectName: "infoEmojiKey"
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            emoji: emojiRow.modelData.key
                            size: 24
                        }
                    }
                }
            }
        }
    }

    ChatAppBar {
        id: bar
        objectName: "infoAppBar"
        centreTitle: true
        onBackPressed: root.backPressed()
        titleItems: [
            Text {
                objectName: "infoTitle"
                text: Texts.chat_message_info_title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.colors.slot1
            }
        ]
        bottomStrip: ChatAppBarMessage {
            senderName: root.model.senderName
            time: root.model.time
            body: root.model.body
        }
    }

    ChatTabs {
        id: tabs
        objectName: "infoTabs"
        anchors.bottom: parent.bottom
        visible: titles.length > 0
        titles: root.model.tabs.map(tab => tab === "tokens" ? Texts.chat_message_info_tab_tokens
                                                              : Texts.chat_message_info_tab_emoji)
        selectedIndex: root.model.currentTab
        onSelected: function(index) { root.model.currentTab = index }
    }
}
