import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message

// One message of the list (see ChatMessageFrame): the jump highlight across
// the full width, and the bubble inset 16 px on both sides, 4 px below a
// message of the same sender and 24 px otherwise. Others' messages sit at
// the left edge; own messages at the right edge, or at the left too in the
// wide layout. The content bubble comes from `bubble`; without one the
// body shows as plain text.
ChatMessageFrame {
    width: parent ? parent.width : 0
    highlightColor: Theme.colors.slot10
    senderFont: Theme.texts.bodyMedium.font
    senderColor: Theme.colors.slot2
}
