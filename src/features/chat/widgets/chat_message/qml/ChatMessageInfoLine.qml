import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message

// The marks after a message: edited, pinned, the time and, for own
// messages, the delivery mark.
Row {
    id: root

    property bool isEdited: false
    property bool isPinned: false
    property date time
    // 0 being sent, 1 sent, 2 failed.
    property int status: 1
    property bool showStatus: false
    property bool hasBeenRead: false
    // The marks' colour; white over a picture.
    property color tint: Theme.colors.slot131

    spacing: 2

    Loader {
        objectName: "editedMark"
        active: root.isEdited
        visible: active
        sourceComponent: Text {
            text: Texts.edited
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: root.tint
        }
    }
    Loader {
        objectName: "pinnedMark"
        active: root.isPinned
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: QueltIcon {
            family: "AppIcons12"
            codePoint: 59658
            size: 12
            color: root.tint
        }
    }
    Text {
        objectName: "messageTime"
        // Hours of the 24-hour day and minutes, as the locale writes them.
        text: isNaN(root.time.getTime()) ? "" : ChatMessageDateFormat.time(root.time)
        textFormat: Text.PlainText
        font: Theme.texts.bodySmall.font
        color: root.tint
        horizontalAlignment: Text.AlignRight
    }
    // Only the user's own messages carry a delivery mark: others' never
    // make it. A failed message shows the frame's error mark instead. Once
    // made it is kept, so a reused line only hides and shows it.
    Loader {
        id: statusMark
        objectName: "statusMark"
        readonly property int codePoint: root.status === 0 ? 59477 : (root.hasBeenRead ? 59478 : 59476)
        property bool made: false
        active: root.showStatus || made
        visible: root.showStatus && root.status !== 2
        onLoaded: made = true
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 2
        sourceComponent: QueltIcon {
            family: "QueltIcons12"
            codePoint: statusMark.codePoint
            size: 12
            color: root.tint
        }
    }
}
