import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme

// The quest sheet: a dark rounded card rising from the bottom, its picture
// at the top-left corner, a close button at the top-right; scrolls when too
// tall. `finished` carries the sheet's result (true, or undefined when it
// was closed otherwise).
Popup {
    id: sheet
    property string title
    property string description
    property alias richDescription: rich.text
    property string image
    default property alias child: slot.data
    // The page that opened the sheet: its navigation is the sheet's.
    property Item host: null
    // The room the sheet leads to, for the room steps.
    property string link
    signal finished(var result)

    property var _result: undefined
    function finish(result) {
        sheet._result = result
        sheet.close()
    }
    onClosed: sheet.finished(sheet._result)

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 520) : 520
    height: parent ? Math.min(parent.height - 48, card.implicitHeight) : card.implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    Overlay.modal: Rectangle { color: OrvaneColors.scrim }
    background: Item {}

    contentItem: Flickable {
        // Found by the sheet's name: the sheet itself is no item.
        objectName: sheet.objectName
        clip: true
        contentHeight: card.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Rectangle {
            id: card
            objectName: "orvaneModalCard"
            width: parent.width
            implicitHeight: column.implicitHeight + 48
            color: OrvaneColors.card
            radius: 24

            // Presses on the card stay on the card: none reaches the page below.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => mouse.accepted = true
            }

            Column {
                id: column
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 12
                Image {
                    objectName: "orvaneModalImage"
                    width: 56
                    height: 56
                    sourceSize: Qt.size(112, 112)
                    fillMode: Image.PreserveAspectFit
                    source: sheet.image
                }
                Text {
                    objectName: "orvaneModalTitle"
                    width: parent.width - 40
                    text: sheet.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.headlineMedium.font
                    color: OrvaneColors.text
                }
                Text {
                    objectName: "orvaneModalDescription"
                    visible: sheet.description !== ""
                    width: parent.width
                    text: sheet.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyMedium.font
                    color: OrvaneColors.textSecondary
                }
                TextEdit {
                    id: rich
                    objectName: "orvaneModalRichDescription"
                    visible: text !== ""
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    font: Theme.texts.bodyMedium.font
                    color: OrvaneColors.text
                }
                Item { id: slot; width: parent.width; implicitHeight: childrenRect.height; height: implicitHeight }
            }

            Item {
                objectName: "orvaneModalClose"
                width: 40
                height: 40
                anchors { right: parent.right; top: parent.top; margins: 12 }
                QueltIcon {
                    anchors.centerIn: parent
                    family: "AppIcons24"
                    codePoint: 0xE916
                    color: OrvaneColors.text
                }
                TapHandler { onTapped: sheet.finish(undefined) }
            }
        }
    }
}
