import QtQuick
import Quelt.Features.Call

// The grid of a group call: one 16:9 tile per participant, in the session's
// order, in as many columns as the width allows, centred. Tiles are kept
// by participant id, so one that stays keeps its picture while others come
// and go.
Item {
    id: root
    objectName: "callGroupGrid"

    property GroupCallManager manager: null
    property var participants: []
    property var ids: []
    property real minColumnWidth: 164
    property real tileWidth: 300

    readonly property real availableWidth: Math.max(0, width - 24)
    readonly property real availableHeight: Math.max(0, height - 24)
    readonly property int columns: manager ? manager.columnsFor(availableWidth, ids.length) : 1
    readonly property int rows: Math.max(1, Math.ceil(ids.length / Math.max(1, columns)))
    readonly property real cellWidth: {
        const byWidth = (availableWidth - 8 * (columns - 1)) / Math.max(1, columns)
        const byHeight = ((availableHeight - 8 * (rows - 1)) / rows) * 16 / 9
        return Math.max(0, Math.min(byWidth, byHeight))
    }
    readonly property real cellHeight: cellWidth * 9 / 16

    function participantOf(id) {
        for (let i = 0; i < participants.length; ++i)
            if (participants[i].id === id)
                return participants[i]
        return ({})
    }

    Grid {
        objectName: "callGroupGridLayout"
        anchors.centerIn: parent
        columns: root.columns
        rowSpacing: 8
        columnSpacing: 8
        Repeater {
            model: root.ids
            CallScreenGroupPrimaryWrapItem {
                required property var modelData
                width: root.cellWidth
                height: root.cellHeight
                manager: root.manager
                participant: root.participantOf(modelData)
            }
        }
    }
}
