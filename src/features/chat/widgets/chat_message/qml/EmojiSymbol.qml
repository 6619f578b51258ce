import QtQuick
import Quelt.Features.Chat.Message

// One emoji, centred, in the colour-emoji fonts at the given size (see
// EmojiGlyph: drawn from a picture made once per emoji and size).
EmojiGlyph {
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.StaticText
    Accessible.name: emoji
}
