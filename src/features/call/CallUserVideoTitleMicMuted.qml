import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme
import Quelt.Texts

// "User turned off the microphone", under the peer's name on their video.
Item {
    objectName: "callUserVideoTitleMicMuted"
    implicitWidth: chip.width
    implicitHeight: chip.height + 8
    Rectangle {
        id: chip
        y: 8
        width: row.implicitWidth + 24
        height: row.implicitHeight + 12
        radius: 8
        color: CallColors.chip
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            QueltIcon { family: "AppIcons16"; codePoint: 59671; size: 16; color: CallColors.text; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: Texts.call_user_turned_off_mic
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: CallColors.text
            }
        }
    }
}
