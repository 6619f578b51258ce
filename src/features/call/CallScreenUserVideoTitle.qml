import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// The peer's name and the call's status over the large picture; slides up
// with the bars.
Item {
    id: root
    property string title
    property int status: 0
    property var startTime: null
    property bool micMuted: false
    property real hidden: 0
    readonly property real hiddenEased: hidden < 0.5 ? 2 * hidden * hidden : 1 - Math.pow(-2 * hidden + 2, 2) / 2

    width: parent ? parent.width : 0
    height: column.implicitHeight + 56
    transform: Translate { y: -root.height * root.hiddenEased }

    Column {
        id: column
        y: 56
        width: parent.width
        spacing: 8
        Text {
            objectName: "callVideoTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.headlineLarge.font
            color: CallColors.text
        }
        Column {
            width: parent.width
            CallUserStatusTitle { width: parent.width; status: root.status; startTime: root.startTime }
            CallUserVideoTitleMicMuted { visible: root.micMuted; anchors.horizontalCenter: parent.horizontalCenter }
        }
    }
}
