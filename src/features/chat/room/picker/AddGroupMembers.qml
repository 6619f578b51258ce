import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Ui.PopupsCore

// The member picker: a search field, the ticked users as chips, the invite
// link button (rooms anyone may join), the contacts grouped by initial, and
// "Next".
Rectangle {
    id: root
    objectName: "addGroupMembers"

    property QtObject viewModel
    readonly property color textColor: Theme.colors.slot129
    readonly property color secondaryTextColor: Theme.colors.slot131

    // The popup background: the step is a page of a popup.
    color: Theme.colors.slot18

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
        textFormat: Text.PlainText
        font: Theme.texts.headlineSmall.font
        color: Theme.texts.headlineSmall.color
    }

    Ui.CircularProgress {
        objectName: "pickerLoading"
        anchors.centerIn: parent
        color: Theme.progressIndicator
        visible: root.viewModel && root.viewModel.loading && list.count === 0
    }

    Column {
        id: top
        anchors { left: parent.left; right: parent.right; top: title.bottom; margins: 16 }
        spacing: 8

        Ui.SearchTextField {
            id: searchField
            objectName: "pickerSearch"
            width: parent.width
            hintText: root.viewModel ? root.viewModel.text("creating_group_search_text") : ""
            onChanged: value => root.viewModel.search(value)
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
                color: Theme.colors.slot10
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: parent.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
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
            Ui.ButtonSecondary {
                objectName: "pickerInviteLink"
                width: parent.width
                y: -48 * (1 - inviteSlot.shown)
                title: root.viewModel ? root.viewModel.text("invite_to_group_via_link") : ""
                onPressed: root.viewModel.openShareLinkDialog()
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
            font: Theme.texts.titleSmall.font
        }
        delegate: MouseArea {
            id: row
            required property var modelData
            objectName: "pickerRow_" + modelData.userId
            width: ListView.view.width
            height: 62
            hoverEnabled: true
            onClicked: root.viewModel.selectMember(modelData.userId, modelData.generation)
            Rectangle { anchors.fill: parent; color: row.containsMouse ? Theme.colors.bgListItemHover : "transparent" }
            // The letter is the name's, the colour the id's, so two people of one
            // name still look apart.
            Ui.TextAvatar {
                id: avatar
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                size: 40
                name: row.modelData.name
                colorKey: row.modelData.userId
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: tick.left; verticalCenter: parent.verticalCenter }
                Text { text: row.modelData.name; textFormat: Text.PlainText; font: Theme.texts.bodyLarge.font; color: root.textColor; elide: Text.ElideRight; width: parent.width }
                Text { text: row.modelData.userId; textFormat: Text.PlainText; font: Theme.texts.bodySmall.font; color: root.secondaryTextColor; elide: Text.ElideRight; width: parent.width }
            }
            Ui.AppCheckbox {
                id: tick
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                value: row.modelData.selected
            }
        }
    }

    Ui.ButtonPrimary {
        objectName: "pickerNext"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        property string text: root.viewModel ? root.viewModel.text("next") : ""
        title: text
        onPressed: root.viewModel.inviteUsers()
    }
}
