import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Navigation as Nav

// The call screen's transparent bar: back (the call goes on), the title with
// the encrypted line, the trailing actions. `hidden` (0..1) slides it up by
// its own height.
Item {
    id: root
    objectName: "callScreenAppBar"

    property string title
    property bool encrypted: false
    property list<Item> actions
    property real hidden: 0

    height: 48
    transform: Translate { y: -root.height * root.hiddenEased }
    readonly property real hiddenEased: hidden < 0.5 ? 2 * hidden * hidden : 1 - Math.pow(-2 * hidden + 2, 2) / 2

    CallScreenAppBarActionButton {
        objectName: "callScreenBack"
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        icon: 59664
        onTapped: {
            const navigator = Nav.Navigation.of(root)
            if (navigator && navigator.canPop())
                navigator.pop()
        }
    }
    Column {
        anchors { left: parent.left; right: parent.right; leftMargin: 48; rightMargin: Math.max(48, actionRow.width); verticalCenter: parent.verticalCenter }
        spacing: 4
        Text {
            objectName: "callScreenTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.headlineSmall.font
            color: CallColors.text
        }
        Row {
            objectName: "callScreenEncrypted"
            visible: root.encrypted
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            QueltIcon { family: "AppIcons12"; codePoint: 59659; size: 12; color: CallColors.text; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: Texts.call_encrypted
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: CallColors.textHalf
            }
        }
    }
    Row {
        id: actionRow
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        children: root.actions
    }
}
