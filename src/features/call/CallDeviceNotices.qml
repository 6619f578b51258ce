import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Call

// What a call goes on without: the machine's missing camera or microphone,
// in words, for as long as the call lives (the devices do not come back by
// themselves); and why a call ended when its connection was lost or never
// came up.
Column {
    id: root
    objectName: "callDeviceNotices"

    property bool noCamera: false
    property bool noMicrophone: false
    property bool connectionLost: false
    // The connection was lost before it ever came up.
    property bool neverConnected: false

    spacing: 8
    Repeater {
        model: [
            { name: "callNoCamera", shown: root.noCamera, text: Texts.call_no_camera },
            { name: "callNoMicrophone", shown: root.noMicrophone, text: Texts.call_no_microphone },
            { name: "callConnectionLost", shown: root.connectionLost, text: root.neverConnected ? Texts.call_ended_no_connection : Texts.call_ended_connection_lost }
        ]
        delegate: Rectangle {
            required property var modelData
            objectName: modelData.name
            visible: modelData.shown
            width: root.width
            height: notice.implicitHeight + 16
            radius: 12
            color: CallColors.shade
            Text {
                id: notice
                objectName: parent.objectName + "Text"
                anchors { fill: parent; margins: 8 }
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: parent.modelData.text
                font: Theme.texts.bodyMedium.font
                color: CallColors.text
            }
        }
    }
}
