import QtQuick
import Quelt.Core.Wm
import Quelt.Ui as Ui
import Quelt.Core.Theme

// A test screen that sends a hand-written formatted body to a room.
Rectangle {
    id: screen

    objectName: "messageInputCustomHmlScreen"

    readonly property var viewModel: provider.viewModel

    color: Theme.colors.bgPage

    ViewModelProvider {
        id: provider
        name: "test_custom_html_message"
    }

    Ui.AppBarSimple {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: "Test custom html"
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentHeight: column.height
        clip: true

        Column {
            id: column
            width: parent.width

            Item {
                width: column.width
                height: roomField.height + 32
                Ui.PrimaryTextField {
                    id: roomField
                    objectName: "customHtmlRoomId"
                    x: 8
                    y: 16
                    width: parent.width - 16
                    titleText: "Room id"
                    maxLines: 1
                }
            }
            Item {
                width: column.width
                height: htmlField.height + 16
                // Enter adds a line feed and keeps the focus here.
                Ui.PrimaryTextField {
                    id: htmlField
                    objectName: "customHtmlBody"
                    x: 8
                    width: parent.width - 16
                    minLines: 8
                    maxLines: 16
                }
            }
            Item {
                width: column.width
                height: 48 + 16
                Ui.ButtonPrimary {
                    objectName: "customHtmlSubmit"
                    anchors.centerIn: parent
                    width: 100
                    title: "Submit"
                    onPressed: if (screen.viewModel) screen.viewModel.submit(roomField.text, htmlField.text)
                }
            }
            // The disk had no room to keep the message until it is sent:
            // nothing was sent, the fields keep what was typed.
            Item {
                width: column.width
                visible: notKeptLabel.text.length > 0
                height: visible ? notKeptLabel.implicitHeight + 16 : 0
                Text {
                    id: notKeptLabel
                    objectName: "customHtmlNotKept"
                    x: 8
                    width: parent.width - 16
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: screen.viewModel ? screen.viewModel.notKeptText : ""
                    color: Theme.texts.bodyLarge.color
                }
            }
        }
    }
}
