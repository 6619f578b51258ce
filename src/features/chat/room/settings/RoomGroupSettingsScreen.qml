import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Ui.PopupsCore

// The permission settings of a group room: one card of nine expandable rows,
// each offering the three roles. While a change is in flight every option is
// disabled and a progress indicator covers the card.
Rectangle {
    id: root
    objectName: "roomGroupSettingsScreen"

    property QtObject viewModel
    readonly property color textColor: Theme.colors.slot129
    property string iconFontFamily: "AppIcons24"

    signal backRequested()

    // A page of the group popup: its background, rounded as its card.
    color: Theme.colors.slot18
    radius: PopupGeometry.isWide(Window.width) ? 16 : 0

    Connections {
        target: root.viewModel
        function onChangeSucceeded(message) { DesktopSnackbar.showSuccess(root, message) }
    }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56

        Ui.AppBarBackButton {
            objectName: "settingsBackButton"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            onPressed: root.backRequested()
        }
        Text {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            text: root.viewModel ? root.viewModel.title : ""
            textFormat: Text.PlainText
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
        }
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom; margins: 16 }
        contentHeight: card.height
        clip: true

        Rectangle {
            id: card
            objectName: "settingsCard"
            width: parent.width
            height: rowsColumn.height
            radius: 16
            color: Theme.colors.slot10

            Column {
                id: rowsColumn
                width: parent.width

                Repeater {
                    // A count, so the rows (and whether each is open) stay
                    // when the view model's rows are read again.
                    model: root.viewModel ? root.viewModel.rows.length : 0
                    delegate: Column {
                        id: item
                        required property int index
                        readonly property var modelData: root.viewModel.rows[index]
                        property bool expanded: false
                        readonly property bool disabled: root.viewModel.loading
                        width: rowsColumn.width

                        MouseArea {
                            objectName: "permissionRow" + item.index
                            width: parent.width
                            height: 48
                            cursorShape: Qt.PointingHandCursor
                            onClicked: item.expanded = !item.expanded
                            Text {
                                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                                text: item.modelData.title
                                color: root.textColor
                                font: Theme.texts.bodyLarge.font
                            }
                            Text {
                                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                                font.family: root.iconFontFamily
                                font.pixelSize: 24
                                color: root.textColor
                                text: String.fromCodePoint(59663)
                                rotation: item.expanded ? 180 : 0
                                Behavior on rotation { NumberAnimation { duration: 200 } }
                            }
                        }

                        Repeater {
                            model: item.expanded && root.viewModel ? root.viewModel.roleTitles : []
                            delegate: MouseArea {
                                id: option
                                required property string modelData
                                required property int index
                                objectName: "permissionRow" + item.index + "Role" + option.index
                                readonly property bool selected: item.modelData.role === option.index
                                width: item.width
                                height: 40
                                enabled: !item.disabled
                                cursorShape: item.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
                                onClicked: root.viewModel.choose(item.index, option.index)
                                Ui.AppRadioButton {
                                    id: radio
                                    anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
                                    isSelected: option.selected
                                }
                                Text {
                                    anchors { left: radio.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                                    text: option.modelData
                                    color: root.textColor
                                    opacity: item.disabled ? 0.5 : 1
                                    font: Theme.texts.bodyMedium.font
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: card.radius
                color: Theme.colors.slot23
                visible: root.viewModel && root.viewModel.loading
                Ui.CircularProgress {
                    objectName: "settingsBusy"
                    anchors.centerIn: parent
                    color: Theme.progressIndicator
                    running: parent.visible
                }
            }
        }
    }
}
