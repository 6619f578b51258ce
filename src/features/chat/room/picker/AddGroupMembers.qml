import QtQuick
import QtQuick.Controls
import Quelt.Ui.PopupsCore

// The member picker: a search field, the ticked users as chips, the invite
// link button (rooms anyone may join), the contacts grouped by initial, and
// "Next".
Rectangle {
    id: root
    objectName: "addGroupMembers"

    property QtObject viewModel
    property color textColor: "#1C1B1F"
    property color secondaryTextColor: "#6E6E73"
    property color accentColor: "#5B4FE9"
    property color chipColor: "#EEEDF8"

    color: "#FFFFFF"

    Component.onCompleted: if (viewModel) viewModel.start()

    Connections {
        target: root.viewModel
        function onNotice(message) { DesktopSnackbar.showText(root, message) }
    }

    Text {
        id: title
        objectName: "pickerTitle"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 16 }
        text: root.viewModel ? root.viewModel.title : ""
        color: root.textColor
        font.pixelSize: 18
        font.bold: true
    }

    BusyIndicator {
        objectName: "pickerLoading"
        anchors.centerIn: parent
        running: root.viewModel && root.viewModel.loading && list.count === 0
        visible: running
    }

    Column {
        id: top
        anchors { left: parent.left; right: parent.right; top: title.bottom; margins: 16 }
        spacing: 8

        TextField {
            id: searchField
            objectName: "pickerSearch"
            width: parent.width
            placeholderText: root.viewModel ? root.viewModel.text("creating_group_search_text") : ""
            onTextEdited: root.viewModel.search(text)
        }

        ListView {
            objectName: "pickerChips"
            width: parent.width
            height: 34
            orientation: ListView.Horizontal
            spacing: 8
            model: root.viewModel ? root.viewModel.chips : []
            delegate: Rectangle {
                required property var modelData
                objectName: "chip_" + modelData.userId
                height: 34
                width: chipText.implicitWidth + 24
                radius: 17
                color: root.chipColor
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: parent.modelData.name
                    color: root.textColor
                }
            }
        }

        Item {
            id: inviteSlot
            objectName: "pickerInviteSlot"
            width: parent.width
            clip: true
            // Slides with the scroll: gone once the list is scrolled down.
            readonly property real shown: root.viewModel && root.viewModel.showInviteLink
                                          ? Math.max(0, 1 - list.contentY / 48) : 0
            height: 48 * shown
            Button {
                objectName: "pickerInviteLink"
                width: parent.width
                height: 44
                y: -48 * (1 - inviteSlot.shown)
                text: root.viewModel ? root.viewModel.text("invite_to_group_via_link") : ""
                onClicked: root.viewModel.openShareLinkDialog()
            }
        }
    }

    ListView {
        id: list
        objectName: "pickerList"
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom; topMargin: 8 }
        clip: true
        model: root.viewModel ? root.viewModel.rows : []
        footer: Item { height: 62 }
        section.property: "initial"
        section.delegate: Text {
            required property string section
            leftPadding: 16
            text: section
            color: root.secondaryTextColor
            font.bold: true
        }
        delegate: MouseArea {
            id: row
            required property var modelData
            objectName: "pickerRow_" + modelData.userId
            width: ListView.view.width
            height: 62
            hoverEnabled: true
            onClicked: root.viewModel.selectMember(modelData.userId, modelData.generation)
            Rectangle { anchors.fill: parent; color: row.containsMouse ? "#F4F4F6" : "transparent" }
            Column {
                anchors { left: parent.left; leftMargin: 16; right: tick.left; verticalCenter: parent.verticalCenter }
                Text { text: row.modelData.name; color: root.textColor; elide: Text.ElideRight; width: parent.width }
                Text { text: row.modelData.userId; color: root.secondaryTextColor; elide: Text.ElideRight; width: parent.width }
            }
            Rectangle {
                id: tick
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                width: 20; height: 20; radius: 4
                border.width: 2
                border.color: row.modelData.selected ? root.accentColor : "#8E8E93"
                color: row.modelData.selected ? root.accentColor : "transparent"
            }
        }
    }

    Button {
        objectName: "pickerNext"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        height: 44
        text: root.viewModel ? root.viewModel.text("next") : ""
        onClicked: root.viewModel.inviteUsers()
    }
}
