import QtQuick
import Quelt.Core.Theme

// One row of the list: title and description on one line each, a divider
// below every row but the last; the whole row takes the tap.
Item {
    id: row
    property string title
    property string description
    property string status
    property bool isLast: false
    signal tapped()

    readonly property bool disabled: status === "disabled"

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 4
        Text {
            objectName: "orvaneTaskTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.titleMedium.font
            color: row.disabled ? OrvaneColors.textDisabled : OrvaneColors.text
        }
        Text {
            objectName: "orvaneTaskDescription"
            width: parent.width
            text: row.description
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodySmall.font
            color: row.disabled ? OrvaneColors.textDisabled : OrvaneColors.textSecondary
        }
    }
    Rectangle {
        visible: !row.isLast
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: OrvaneColors.divider
    }
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: row.tapped() }
}
