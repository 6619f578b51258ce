import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// A confirmation over the conversation: a title, a description and one
// button; the button or Enter runs the action, a tap outside or Escape
// closes it with no. The keyboard is the sheet's while it asks and goes
// back where it was afterwards.
Item {
    id: sheet
    objectName: "confirmSheet"
    visible: false
    z: 100

    property string title
    property string description
    property string actionTitle
    property var action: null
    property Item focusBefore: null

    function ask(title, description, actionTitle, action) {
        sheet.title = title
        sheet.description = description
        sheet.actionTitle = actionTitle
        sheet.action = action
        if (!sheet.visible)
            sheet.focusBefore = sheet.Window.activeFocusItem
        sheet.visible = true
        sheet.forceActiveFocus()
    }
    function dismiss() {
        sheet.visible = false
        sheet.action = null
        const back = sheet.focusBefore
        sheet.focusBefore = null
        if (back && back.visible)
            back.forceActiveFocus()
    }
    function confirm() {
        const run = sheet.action
        sheet.dismiss()
        if (run)
            run()
    }

    Keys.onShortcutOverride: event => {
        if (sheet.visible && event.key === Qt.Key_Escape)
            event.accepted = true
    }
    Keys.onEscapePressed: event => {
        event.accepted = true
        sheet.dismiss()
    }
    Keys.onReturnPressed: event => {
        event.accepted = true
        sheet.confirm()
    }
    Keys.onEnterPressed: event => {
        event.accepted = true
        sheet.confirm()
    }

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
        MouseArea { anchors.fill: parent; onClicked: sheet.dismiss() }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(360, sheet.width - 32)
        height: column.implicitHeight + 32
        radius: 16
        color: Theme.colors.bgPage
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16
            Text {
                textFormat: Text.PlainText
                objectName: "confirmSheetTitle"
                width: parent.width
                text: sheet.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.colors.slot108
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: sheet.description
                wrapMode: Text.WordWrap
                font.pixelSize: 15
                color: Theme.colors.slot108
            }
            Rectangle {
                objectName: "confirmSheetAction"
                width: parent.width
                height: 48
                radius: 16
                color: Theme.colors.slot6
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: sheet.actionTitle
                    font.pixelSize: 15
                    color: Theme.colors.slot108
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.confirm()
                }
            }
            // The way out is said, not only a click beside the sheet.
            Rectangle {
                objectName: "confirmSheetCancel"
                width: parent.width
                height: 48
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: Theme.colors.slot131
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: Texts.cancel
                    font.pixelSize: 15
                    color: Theme.colors.slot108
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.dismiss()
                }
            }
        }
    }
}
