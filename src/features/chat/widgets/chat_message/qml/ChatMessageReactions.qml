import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Donate

// The reactions row under a message: the golden donation chips first, one
// per currency with the summed amount, then one chip per emoji. An emoji
// used by one member shows that member's avatar; by more, the count, in the
// own colours when the user is among them. Tapping an emoji chip toggles the
// user's reaction when the list allows reactions; donation chips only show.
Flow {
    id: root
    objectName: "reactionsRow"

    // See ChatMessageReactionChips.
    property var chips: []
    property bool tappable: false
    // The widest the row may grow before it wraps.
    property real maxWidth: 600

    signal tapped(string key)

    // As wide as the chips in one line, up to the limit.
    readonly property real naturalWidth: {
        let total = 0
        for (let i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i)
            if (chip) total += chip.width + (i > 0 ? spacing : 0)
        }
        return total
    }
    width: Math.min(maxWidth, naturalWidth)
    spacing: 4

    Repeater {
        id: chipRepeater
        model: root.chips
        delegate: Loader {
            required property var modelData
            sourceComponent: modelData.kind === "donation" ? donationChip : emojiChip
        }
    }

    Component {
        id: donationChip
        Rectangle {
            objectName: "donationChip_" + parent.modelData.key
            readonly property var chip: parent.modelData
            height: 32
            width: donationRow.implicitWidth + 8
            radius: 24
            color: "#FFD966"
            Accessible.role: Accessible.StaticText
            Accessible.name: chip.sum + " " + chip.symbol
            Row {
                id: donationRow
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                DonateIcon {
                    size: 24
                    symbol: chip.symbol
                    icon: chip.icon
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "donationSum"
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.sum
                    textFormat: Text.PlainText
                    font: Theme.texts.labelMedium.font
                    color: "#B26300"
                }
            }
        }
    }

    Component {
        id: emojiChip
        Rectangle {
            id: frame
            objectName: "reactionChip_" + chip.key
            readonly property var chip: parent.modelData
            readonly property bool single: chip.count < 2
            height: 32
            width: content.implicitWidth + 8
            radius: 24
            color: chip.own ? Theme.colors.slot24 : Theme.colors.slot21
            Accessible.role: root.tappable ? Accessible.Button : Accessible.StaticText
            Accessible.name: chip.key + " " + chip.count
            Accessible.onPressAction: if (root.tappable) root.tapped(chip.key)
            Row {
                id: content
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                EmojiSymbol {
                    width: 24
                    height: 24
                    emoji: frame.chip.key
                    size: 20
                }
                // Worked out once per chip, as the chip was made.
                Loader {
                    active: frame.single
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: MessageSenderAvatar {
                        objectName: "reactorAvatar"
                        size: 24
                        url: frame.chip.avatarUrl || ""
                        name: frame.chip.name || frame.chip.sender || ""
                        colorKey: frame.chip.sender || ""
                    }
                }
                Text {
                    objectName: "reactionCount"
                    visible: !frame.single
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 4
                    rightPadding: 4
                    text: String(frame.chip.count)
                    textFormat: Text.PlainText
                    font: Theme.texts.bodySmall.font
                    color: frame.chip.own ? Theme.colors.slot2 : Theme.colors.slot131
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: root.tappable
                cursorShape: Qt.PointingHandCursor
                onClicked: root.tapped(frame.chip.key)
            }
        }
    }
}
