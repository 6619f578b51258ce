import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Wallet

// The bubble of an NFT sent from the wallet: the NFT's picture with square
// bottom corners above the message's text bubble, filled from the message
// item (`message`). Own NFTs line up at the end, others' at the start.
Item {
    id: root
    objectName: "nftBubble"

    property Item message: null
    property MessageTextEnvironment environment: null

    readonly property var content: message && message.content ? message.content : ({})
    readonly property bool own: message ? !message.isOther : false
    readonly property bool alignEnd: own && !(message && message.wide)
    readonly property real maxWidth: message && message.bubbleMaxWidth !== undefined ? message.bubbleMaxWidth : 556

    implicitWidth: Math.min(maxWidth, Math.max(picture.implicitWidth, text.implicitWidth))
    implicitHeight: picture.height + text.implicitHeight
    width: implicitWidth
    height: implicitHeight

    ChatMessageWalletNftImage {
        id: picture
        x: root.alignEnd ? root.width - width : 0
        width: implicitWidth
        height: implicitHeight
        boxWidth: Math.min(root.maxWidth, Math.max(300, text.implicitWidth))
        source: WalletBubbleRules.nftSource(root.content)
        name: WalletBubbleRules.nftName(root.content)
    }
    // The text's top corners meet the picture square: squares under
    // the text bubble fill its rounded top corners.
    Repeater {
        model: 2
        BubbleBox {
            required property int index
            x: index === 0 ? text.x : text.x + text.width - width
            y: text.y
            width: Math.min(16, text.width / 2)
            height: 16
            radii: [0, 0, 0, 0]
            fill: root.own ? Theme.colors.slot12 : Theme.colors.slot11
        }
    }
    ChatMessageBubble {
        id: text
        objectName: "nftText"
        x: root.alignEnd ? root.width - width : 0
        y: picture.height
        message: root.message
        environment: root.environment
    }
}
