import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message

// The box of a message bubble: 16-px corners, 8 on the sender's side of a
// run (`radii`: top-left, top-right, bottom-left, bottom-right). A
// see-through fill is laid over the page colour first, so the box shows
// one even colour (see MessageBubbleShape).
MessageBubbleShape {
    page: Theme.colors.bgPage
}
