import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui

// One message of the list: the jump highlight across the full width, and
// the bubble inset 16 px on both sides, 4 px below a message of the same
// sender and 24 px otherwise. Others' messages sit at the left edge; own
// messages at the right edge, or at the left too in the wide layout.
// Until the content bubbles exist the bubble shows the body as plain text.
Item {
    id: root

    property string eventId
    property QtObject jumpNotifier: null
    property bool isOther: true
    property bool wide: false
    property bool sameSenderAbove: false
    property bool sameSenderBelow: false
    property bool showsAvatars: false
    property bool firstOfRun: false
    property string senderName
    property string senderId
    property string avatarUrl
    property string body
    property date time
    property bool isEdited: false
    property bool isPinned: false
    property int status: 1 // 0 being sent, 1 sent, 2 failed
    property bool showStatus: true
    property bool hasBeenRead: false
    // The menu opens only where the rules allow it.
    property bool menuDisabled: false

    signal menuRequested(real x, real y)
    signal senderTapped(string userId)

    readonly property bool atLeft: isOther || wide
    readonly property int topInset: sameSenderAbove ? 4 : 24
    readonly property bool showsSenderLine: showsAvatars && firstOfRun && atLeft

    width: parent ? parent.width : 0
    implicitHeight: topInset + frame.height

    ChatMessageAnimatedBackground {
        objectName: "highlight"
        anchors.fill: parent
        eventId: root.eventId
        notifier: root.jumpNotifier
    }

    Column {
        id: frame
        objectName: "bubbleFrame"
        y: root.topInset
        x: root.atLeft ? 16 : root.width - 16 - width
        width: Math.min(600, root.width - 32, Math.max(senderLine.visible ? senderLine.implicitWidth : 0,
                                                       bubbleRow.implicitWidth))
        spacing: 9

        // Built only where shown: most messages carry no sender line.
        Loader {
            id: senderLine
            objectName: "senderLine"
            active: root.showsSenderLine
            visible: active
            sourceComponent: Row {
                spacing: 6
                Ui.ChatItemAvatar {
                    width: 18; height: 18; size: 18
                    url: root.avatarUrl
                    name: root.senderName
                    isAuthorized: true
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: root.senderName
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
                    color: Theme.colors.slot2
                    anchors.verticalCenter: parent.verticalCenter
                }
                TapHandler {
                    cursorShape: Qt.PointingHandCursor
                    onTapped: root.senderTapped(root.senderId)
                }
            }
        }

        Row {
            id: bubbleRow
            spacing: 8
            Rectangle {
                id: bubble
                objectName: "bubble"
                readonly property real maxWidth: Math.min(600, root.width - 32) - 44
                                                 - (errorMark.visible ? errorMark.width + 8 : 0)
                width: Math.min(maxWidth, Math.max(bodyText.implicitWidth, info.implicitWidth) + 24)
                height: bodyText.height + info.height + 20
                radius: 12
                color: root.isOther ? Theme.colors.slot21 : Theme.colors.slot24
                Text {
                    id: bodyText
                    objectName: "bodyText"
                    x: 12; y: 8
                    width: parent.width - 24
                    text: root.body
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot1
                }
                ChatMessageInfoLine {
                    id: info
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    isEdited: root.isEdited
                    isPinned: root.isPinned
                    time: root.time
                    status: root.status
                    showStatus: !root.isOther && root.showStatus
                    hasBeenRead: root.hasBeenRead
                }
            }
            Loader {
                id: errorMark
                objectName: "errorMark"
                active: !root.isOther && root.status === 2
                visible: active
                anchors.bottom: bubble.bottom
                sourceComponent: QueltIcon {
                    family: "AppIcons24"
                    codePoint: 59677
                    color: "#D92121"
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !root.menuDisabled
        onTapped: function(eventPoint) {
            root.menuRequested(eventPoint.position.x, eventPoint.position.y)
        }
    }
}
