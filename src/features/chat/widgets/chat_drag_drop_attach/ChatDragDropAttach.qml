import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// Lays a drop region over a conversation. While files are dragged over it
// (a URI list that may be copied), a dark layer says "Drop your file here to
// share"; a drop hands the file URIs, in order, to `dropped` once (only
// when there is at least one). Disabled, it shows its content alone and
// takes no drop.
Item {
    id: root
    objectName: "chatDragDropAttach"

    default property alias content: holder.data
    property bool disabled: false
    readonly property bool dragOver: area.containsDrag && area.copyOffered && !root.disabled

    signal dropped(var uris)

    Item { id: holder; anchors.fill: parent }

    DropArea {
        id: area
        objectName: "chatDragDropArea"
        anchors.fill: parent
        enabled: !root.disabled
        keys: ["text/uri-list"]
        property bool copyOffered: false

        function offer(drag) {
            area.copyOffered = (drag.supportedActions & Qt.CopyAction) !== 0
            if (area.copyOffered)
                drag.accept(Qt.CopyAction)
            else
                drag.accepted = false
        }
        onEntered: drag => offer(drag)
        onPositionChanged: drag => offer(drag)
        onExited: area.copyOffered = false
        onDropped: drop => {
            area.copyOffered = false
            const uris = []
            for (const url of drop.urls) {
                const text = url.toString()
                if (text.startsWith("file:") && text.length > "file:".length)
                    uris.push(text)
            }
            if (uris.length === 0 || root.disabled || !root.visible)
                return
            drop.accept(Qt.CopyAction)
            root.dropped(uris)
        }
    }

    Rectangle {
        objectName: "chatDragDropLayer"
        anchors.fill: parent
        visible: root.dragOver
        color: "#B3000000"
        z: 1000
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 32
                color: Theme.colors.slot126
                QueltIcon {
                    anchors.centerIn: parent
                    family: "QueltIcons24"
                    codePoint: 59505
                    size: 24
                    color: "white"
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.attachments_grad_drop_title
                font: Theme.texts.titleMedium.font
                color: "white"
            }
        }
    }
}
