import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// A participant without video: avatar, name and the call's status line.
Column {
    id: root
    objectName: "callUserInfo"

    property string name
    property bool muted: false
    property int status: 0
    property string avatarUrl
    property var callStarted: null

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    width: parent ? parent.width : implicitWidth
    spacing: 0

    CallUserAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.name
        avatarUrl: root.avatarUrl
        muted: root.muted
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "callUserName"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.texts.headlineLarge.font
        color: CallColors.text
    }
    Item { width: 1; height: 8 }
    CallUserStatusTitle {
        width: parent.width
        status: root.status
        startTime: root.callStarted
    }
}
