import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Call

// A group call's number of participants and running time, counted from
// its start; empty until the start is known.
Text {
    id: root
    objectName: "callGroupStatus"

    property int participants: 0
    property var startTime: null
    property string prefix

    readonly property bool started: startTime !== null && startTime !== undefined && !isNaN(startTime)

    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font: Theme.texts.bodyMedium.font
    color: CallColors.textHalf
    text: started ? root.prefix + Texts.tr.call_group_status(String(root.participants), counter.text) : ""

    CallElapsedCounter {
        id: counter
        running: root.started
        startTime: root.started ? root.startTime : new Date(NaN)
    }
}
