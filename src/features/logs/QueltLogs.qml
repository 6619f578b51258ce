import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quelt.Core.Wm
import Quelt.Core.Theme
import Quelt.Texts

// The logs screen: every log record kept in memory, and the log-file menu.
Rectangle {
    id: root
    objectName: "queltLogs"

    property color barColor: Theme.colors.bgPageAccentGrey
    property color iconColor: Theme.colors.slot129
    property color textColor: Theme.colors.slot129
    property string iconFontFamily: "QueltIcons24"

    // Asked of the host when there is no StackView to pop.
    signal backRequested()

    readonly property var viewModel: provider.viewModel

    color: Theme.colors.bgPage

    ViewModelProvider {
        id: provider
        name: "logs"
    }

    Rectangle {
        id: bar
        objectName: "logsTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        color: root.barColor

        MouseArea {
            id: backArea
            objectName: "logsBackButton"
            width: 64
            height: 48
            anchors.left: parent.left
            onClicked: {
                if (root.StackView.view)
                    root.StackView.view.pop()
                else
                    root.backRequested()
            }
            Text {
                anchors.centerIn: parent
                font.family: root.iconFontFamily
                font.pixelSize: 24
                color: root.iconColor
                text: String.fromCodePoint(0xE86D)
            }
        }

        Text {
            objectName: "logsTitle"
            anchors.centerIn: parent
            text: root.viewModel ? root.viewModel.title : ""
            color: root.textColor
            font.pixelSize: 24
        }

        ToolButton {
            id: menuButton
            objectName: "logsMenuButton"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: "\u22EE"
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "logsMenu"
                y: menuButton.height

                MenuItem {
                    objectName: "saveLogAsItem"
                    text: Texts.logs_save_as
                    // Only while the log is being saved.
                    readonly property bool offered: !!root.viewModel && root.viewModel.savingEnabled
                    visible: offered
                    height: offered ? 48 : 0
                    onTriggered: saveDialog.open()
                }
                MenuItem {
                    objectName: "toggleSavingItem"
                    text: root.viewModel && root.viewModel.savingEnabled ? Texts.logs_stop_saving : Texts.logs_start_saving
                    height: 48
                    onTriggered: root.viewModel.toggleSaving()
                }
                MenuItem {
                    objectName: "cleanLogItem"
                    text: Texts.logs_clean_file
                    height: 48
                    onTriggered: root.viewModel.cleanLogFile()
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "logsList"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        model: root.viewModel ? root.viewModel.entries : []
        delegate: TextEdit {
            required property string modelData
            width: ListView.view.width
            text: modelData
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: root.textColor
            font.pixelSize: 12
            padding: 4
        }
        ScrollBar.vertical: ScrollBar {}
    }

    FileDialog {
        id: saveDialog
        objectName: "saveLogDialog"
        title: root.viewModel ? root.viewModel.saveDialogTitle : ""
        fileMode: FileDialog.SaveFile
        selectedFile: root.viewModel ? root.viewModel.suggestedFileName : ""
        onAccepted: root.viewModel.saveLogAs(selectedFile)
    }
}
