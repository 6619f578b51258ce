import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Call

// The phase of a one-to-one call, and its running time once connected.
Text {
    id: root
    objectName: "callUserStatusTitle"

    property int status: UserCallManager.CallProcessStatus.calling
    // The call's start (a date-time, invalid or unset without one).
    property var startTime: null

    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font: Theme.texts.bodyMedium.font
    color: CallColors.textHalf
    text: {
        switch (status) {
        case UserCallManager.CallProcessStatus.calling: return Texts.call_status_calling
        case UserCallManager.CallProcessStatus.dialing: return Texts.call_status_dialing
        case UserCallManager.CallProcessStatus.connecting: return Texts.call_status_connecting
        case UserCallManager.CallProcessStatus.started: return counter.text
        }
        return Texts.call_status_ended
    }

    CallElapsedCounter {
        id: counter
        running: root.status === UserCallManager.CallProcessStatus.started
        startTime: root.startTime ? root.startTime : new Date(NaN)
    }
}
