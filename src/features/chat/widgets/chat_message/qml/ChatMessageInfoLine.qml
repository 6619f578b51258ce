import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message

// The marks after a message: edited, pinned, the time and, for own
// messages, the delivery mark (drawn by one item, see MessageInfoMarks).
// Only the user's own messages carry a delivery mark; a failed message
// shows the frame's error mark instead. `tint` is the marks' colour:
// white over a picture.
MessageInfoMarks {
    tint: Theme.colors.slot131
    font: Theme.texts.bodySmall.font
    editedText: Texts.edited
}
