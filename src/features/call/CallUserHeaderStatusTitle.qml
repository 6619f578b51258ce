import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Call

// The live-call strip's line: who calls whom, connecting, the kind of call
// with its running time, or its end.
Text {
    id: root
    objectName: "callUserHeaderStatus"

    property string peerName
    property int status: UserCallManager.CallProcessStatus.finished
    property bool video: false
    property var startTime: null

    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font: Theme.texts.bodyMedium.font
    color: CallColors.text
    text: {
        switch (status) {
        case UserCallManager.CallProcessStatus.calling: return Texts.tr.call_user_header_status_calling(peerName)
        case UserCallManager.CallProcessStatus.dialing: return Texts.tr.call_user_header_status_dialing(peerName)
        case UserCallManager.CallProcessStatus.connecting: return Texts.call_user_header_status_connecting
        case UserCallManager.CallProcessStatus.started:
            return video ? Texts.tr.call_user_header_status_video_call(counter.text)
                         : Texts.tr.call_user_header_status_voice_call(counter.text)
        }
        return video ? Texts.call_user_header_status_video_call_ended : Texts.call_user_header_status_voice_call_ended
    }

    CallElapsedCounter {
        id: counter
        running: root.status === UserCallManager.CallProcessStatus.started
        startTime: root.startTime ? root.startTime : new Date(NaN)
    }
}
