import QtQuick
import Quelt.Features.Chat.Message

// One emoji, centred, in the colour-emoji fonts at the given size.
Text {
    id: root

    property string emoji
    property real size: 20

    text: emoji
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.family: EmojiFonts.family
    font.pixelSize: size
}
