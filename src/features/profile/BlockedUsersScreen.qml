import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Blocked": the users on the account's ignored-user list, narrowed by the
// search field; a row opens the person's page inside the popup, its button
// unblocks after a confirmation.
DesktopPopupScaffold {
    id: root
    objectName: "blockedUsersScreen"

    property ProfileScreenModel screenModel: null
    property Item host: null
    property BlockedUsersScreenWidgetModel vm: null
    readonly property var rows: vm ? vm.users : []

    appBar: Component {
        DesktopPopupInnerAppBar {
            title: Texts.blocked_users_title
            showBack: true
        }
    }

    Component.onCompleted: {
        if (screenModel)
            vm = screenModel.makeBlockedUsersModel(root)
    }
    Component.onDestruction: if (vm) vm.dispose()

    function unblockUser(row) {
        const route = Popups.appAlertUnblockUser(root, { name: row.name, avatarUrl: row.avatarUrl })
        if (route)
            route.then(answer => { if (answer === true && root.vm) root.vm.unblock(row.userId, row.name) })
    }
    function openUserDetail(userId) {
        if (host)
            host.openUserPage(userId)
    }

    Item {
        width: root.width
        height: root.height - root.appBarHeight

        Ui.SearchTextField {
            id: field
            objectName: "blockedUsersSearch"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            onChanged: text => { if (root.vm) root.vm.search(text) }
            onClear: { if (root.vm) root.vm.search("") }
        }

        Item {
            id: area
            anchors { left: parent.left; right: parent.right; top: field.bottom; topMargin: 12; bottom: parent.bottom }

            Rectangle {
                objectName: "blockedUsersSearchNotFound"
                visible: root.vm !== null && root.vm.loaded && root.rows.length === 0 && root.vm.isSearch
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                height: notFoundColumn.implicitHeight + 48
                radius: 16
                color: Theme.colors.slot19
                Column {
                    id: notFoundColumn
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 16
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: "assets/block.svg"
                        sourceSize: Qt.size(96, 96)
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Texts.blocked_users_search_notfound
                        textFormat: Text.PlainText
                        font: Theme.texts.bodyMedium.font
                        color: Theme.colors.slot131
                    }
                }
            }

            Column {
                objectName: "blockedUsersNotFound"
                visible: root.vm !== null && root.vm.loaded && root.rows.length === 0 && !root.vm.isSearch
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "assets/block.svg"
                    sourceSize: Qt.size(96, 96)
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Texts.blocked_users_not_found
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
                    color: Theme.texts.bodyMedium.color
                }
            }

            ListView {
                id: list
                objectName: "blockedUsersList"
                anchors.fill: parent
                visible: root.rows.length > 0
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "blockedUser_" + modelData.userId
                    width: ListView.view.width
                    height: 64
                    color: hover.hovered ? Theme.colors.bgListItemHover : "transparent"
                    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                    // A tap on the unblock button is the button's alone.
                    TapHandler {
                        onTapped: eventPoint => {
                            const at = unblockButton.mapFromItem(row, eventPoint.position)
                            if (!unblockButton.visible || !unblockButton.contains(at))
                                root.openUserDetail(row.modelData.userId)
                        }
                    }
                    Ui.ChatItemAvatar {
                        id: avatar
                        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                        size: 40
                        padding: ({left: 0, top: 0, right: 0, bottom: 0})
                        url: row.modelData.avatarUrl
                        name: row.modelData.name.length > 0 ? row.modelData.name : row.modelData.userId
                        colorKey: row.modelData.userId
                        isAuthorized: true
                    }
                    Column {
                        anchors { left: avatar.right; leftMargin: 12; right: unblockButton.left; rightMargin: 8
                                  verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "blockedUserName"
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.texts.titleMedium.font
                            color: Theme.colors.slot129
                        }
                        Text {
                            objectName: "blockedUserId"
                            width: parent.width
                            text: row.modelData.userId
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.texts.bodySmall.font
                            color: Theme.colors.slot131
                        }
                    }
                    Text {
                        id: unblockButton
                        objectName: "blockedUserUnblock"
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        visible: hover.hovered
                        text: String.fromCodePoint(0xE978)
                        font.family: "AppIcons24"
                        font.pixelSize: 24
                        color: Theme.colors.slot131
                        Accessible.role: Accessible.Button
                        Accessible.name: Texts.room_user_unblock_action
                        TapHandler { onTapped: root.unblockUser(row.modelData) }
                    }
                }
            }
        }

        Ui.AppLoadingDialogOverlay {
            objectName: "blockedUsersLoading"
            anchors.fill: parent
            visible: root.vm !== null && root.vm.loading
            inPopup: true
            title: root.vm ? root.vm.loadingTitle : ""
            subtitle: root.vm ? root.vm.loadingMessage : ""
        }
    }
}
