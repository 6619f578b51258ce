import QtQuick
import QtQuick.Window
import Quelt.Ui.PopupsCore
import Quelt.Navigation as Nav
import Quelt.Ui.Popups
import Quelt.Ui as Ui
import Quelt.Features.RoomUser
import Quelt.Features.RoomMembers
import Quelt.Core.Theme

// The members of a group: search, three role tabs with counts, rows with
// role badges and selection boxes, the chips of the selection, the action
// bar and the confirmation of each action. Give it `viewModel`, or `roomId`
// to build one from the signed-in scope above it.
Rectangle {
    id: root
    objectName: "roomGroupMembersScreen"

    property QtObject viewModel
    property string roomId: ""
    readonly property color textColor: Theme.colors.slot129
    readonly property color mutedColor: Theme.colors.slot131
    readonly property color dangerColor: Theme.error
    readonly property color accentColor: Theme.colors.slot2
    readonly property var vm: viewModel

    signal backRequested()

    // A page of the group popup: its background, rounded as its card.
    color: Theme.colors.slot18
    radius: PopupGeometry.isWide(Window.width) ? 16 : 0

    // The user page of a tapped member, as a page of the navigator the
    // screen sits on (the group popup's), with a back action; over the
    // screen itself when it sits on none.
    property string shownUserId: ""
    function openUser(userId) {
        const navigator = Nav.Navigation.of(root)
        if (!navigator) {
            shownUserId = userId
            return
        }
        navigator.push(innerRoute.createObject(null, { page: userPage, pageProperties: {
            routeArguments: { userId: userId }
        } }))
    }
    Component { id: innerRoute; DesktopPopupInnerRoute {} }
    Component {
        id: userPage
        RoomUserScreen {
            id: page
            withBack: true
            onBackRequested: {
                const navigator = Nav.Navigation.of(page)
                if (navigator)
                    navigator.pop()
            }
        }
    }

    // The action bar's question, in the kit's popup alert; its answer (or
    // none when it is closed otherwise) goes back to the view model.
    property var alertRoute: null
    function askDialog() {
        const question = vm ? vm.dialog : ({})
        if (question.kind === undefined || alertRoute)
            return
        const route = Popups.showAlertBottom(root, membersAlert, {
            popup: true, title: question.title || "", popupSmallTitle: false, popupHeaderHeight: 56,
            childProperties: { question: question, selectedCount: vm.selectedCount, chips: vm.chips }
        })
        if (!route) {
            vm.answerDialog(undefined)
            return
        }
        alertRoute = route
        route.then(answer => {
            root.alertRoute = null
            if (root.vm && root.vm.dialog.kind !== undefined)
                root.vm.answerDialog(answer)
        })
    }

    Connections {
        target: root.vm
        function onUserRequested(userId) { root.openUser(userId) }
        function onDialogChanged() { root.askDialog() }
    }

    RoomGroupMembersScreenModel { id: screenModel }
    Component.onCompleted: {
        if (!viewModel && roomId !== "" && screenModel.open(roomId))
            viewModel = screenModel.viewModel
    }

    Column {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }

        Item {
            width: parent.width
            height: 56
            Ui.AppBarBackButton {
                objectName: "membersBackButton"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                onPressed: root.backRequested()
            }
            Text {
                anchors.centerIn: parent
                text: root.vm ? root.vm.text("members_list_title") : ""
                textFormat: Text.PlainText
                font: Theme.texts.headlineSmall.font
                color: Theme.texts.headlineSmall.color
            }
        }
        Ui.SearchTextField {
            id: searchField
            objectName: "membersSearch"
            x: 16
            width: parent.width - 32
            hintText: root.vm ? root.vm.text("search") : ""
            onChanged: value => { if (root.vm) { if (value.length > 0) root.vm.search(value); else root.vm.clearSearch() } }
        }
        Row {
            width: parent.width
            height: 44
            Repeater {
                model: root.vm ? root.vm.tabs : []
                delegate: MouseArea {
                    required property var modelData
                    required property int index
                    objectName: "membersTab" + index
                    width: appBar.width / 3
                    height: 44
                    onClicked: root.vm.tab = index
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            text: modelData.title
                            color: root.textColor
                            font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 15
                            font.bold: root.vm.tab === index
                        }
                        Text {
                            objectName: "membersTabCount" + index
                            text: modelData.count
                            color: root.mutedColor
                            font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 12
                            anchors.baseline: parent.children[0].baseline
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width; height: 2
                        color: root.vm.tab === index ? root.accentColor : "transparent"
                    }
                }
            }
        }
        // Chips of the selection, in selection order.
        Flickable {
            objectName: "membersSelection"
            width: parent.width
            height: Math.min(chipFlow.height + 8, 120)
            visible: root.vm && root.vm.selectedCount > 0
            contentHeight: chipFlow.height + 8
            contentY: Math.max(0, contentHeight - height)
            clip: true
            Flow {
                id: chipFlow
                x: 16; y: 4
                width: parent.width - 32
                spacing: 6
                Repeater {
                    model: root.vm ? root.vm.chips : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "selected_user_" + modelData.userId
                        height: 24; radius: 16
                        width: chipRow.width + 8
                        color: Theme.colors.slot10
                        Row {
                            id: chipRow
                            x: 4
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text { text: modelData.name; textFormat: Text.PlainText; font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 13; color: root.textColor; anchors.verticalCenter: parent.verticalCenter }
                            MouseArea {
                                id: chipRemove
                                objectName: "selected_user_remove_" + modelData.userId
                                width: 24; height: 24
                                hoverEnabled: true
                                onClicked: root.vm.toggleSelect(modelData.userId)
                                Text { anchors.centerIn: parent; font.family: "AppIcons12"; font.pixelSize: 12; color: chipRemove.containsMouse ? root.textColor : root.mutedColor; text: String.fromCodePoint(59673) }
                            }
                        }
                    }
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "membersList"
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: bottomBar.top }
        clip: true
        model: root.vm ? root.vm.rows : []
        delegate: MouseArea {
            id: row
            required property var modelData
            required property int index
            objectName: "memberRow_" + modelData.userId
            width: list.width
            height: 56
            onClicked: root.vm.openUser(modelData.userId)
            Ui.ChatItemAvatar {
                id: avatar
                objectName: "memberAvatar_" + row.modelData.userId
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                url: row.modelData.avatarUrl
                name: row.modelData.name
                colorKey: row.modelData.userId
                size: 32
                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                isAuthorized: true
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: box.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                Row {
                    width: parent.width
                    spacing: 4
                    Text {
                        objectName: "memberName_" + row.modelData.userId
                        width: Math.min(implicitWidth, parent.width - 20)
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: root.textColor
                        font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 15
                    }
                    Text {
                        objectName: "memberBadge_" + row.modelData.userId
                        visible: row.modelData.role !== 2
                        font.family: "AppIcons12"; font.pixelSize: 12
                        color: root.accentColor
                        text: String.fromCodePoint(row.modelData.role === 0 ? 59676 : 59675)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Text {
                    width: parent.width
                    text: row.modelData.userId
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.mutedColor
                    font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 12
                }
            }
            MouseArea {
                id: box
                objectName: "memberCheck_" + row.modelData.userId
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                width: 40; height: 40
                visible: row.modelData.canSelect
                readonly property bool checked: row.modelData.selected
                cursorShape: Qt.PointingHandCursor
                onClicked: root.vm.toggleSelect(row.modelData.userId)
                Ui.AppCheckbox { anchors.centerIn: parent; value: box.checked }
            }
        }
    }

    Column {
        objectName: "membersNotFound"
        anchors.centerIn: list
        visible: root.vm && !root.vm.loading && list.count === 0
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; font.family: "AppIcons24"; font.pixelSize: 64; color: root.mutedColor; text: String.fromCodePoint(59801) }
        Text { horizontalAlignment: Text.AlignHCenter; text: root.vm ? root.vm.text("not_found") : ""; color: root.mutedColor }
    }

    // Action bar.
    Rectangle {
        id: bottomBar
        objectName: "membersActionBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: root.vm && root.vm.bottomBarVisible ? 64 : 0
        visible: height > 0
        color: Theme.colors.bgPageAccentGrey
        Row {
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            Repeater {
                model: [
                    { name: "membersKick", kind: "kick", glyph: 59766, danger: true, on: root.vm && root.vm.canKick },
                    { name: "membersBan", kind: "ban", glyph: 59656, danger: true, on: root.vm && root.vm.canBan },
                    { name: "membersUnban", kind: "unban", glyph: 59768, danger: false, on: root.vm && root.vm.canUnban },
                    { name: "membersRole", kind: "role", glyph: 59802, danger: false, on: root.vm && root.vm.canChangeRole }
                ]
                delegate: MouseArea {
                    required property var modelData
                    objectName: modelData.name
                    width: 48; height: 48
                    enabled: modelData.on
                    onClicked: root.vm.requestAction(modelData.kind)
                    Text { anchors.centerIn: parent; font.family: "AppIcons24"; font.pixelSize: 24; text: String.fromCodePoint(modelData.glyph)
                        color: !modelData.on ? Theme.colors.slot107 : modelData.danger ? root.dangerColor : root.textColor }
                }
            }
        }
        Row {
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 8
            Text { objectName: "membersSelectedCount"; anchors.verticalCenter: parent.verticalCenter; text: root.vm ? root.vm.selectedCount : ""; color: root.textColor }
            MouseArea {
                objectName: "membersClearSelection"
                width: 48; height: 48
                onClicked: root.vm.clearSelection()
                Text { anchors.centerIn: parent; font.family: "AppIcons24"; font.pixelSize: 24; color: root.textColor; text: String.fromCodePoint(59670) }
            }
        }
    }

    // Busy overlay.
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot23
        visible: root.vm && root.vm.busy
        Ui.CircularProgress { objectName: "membersBusy"; anchors.centerIn: parent; color: Theme.progressIndicator; running: parent.visible }
        MouseArea { anchors.fill: parent }
    }

    Component {
        id: membersAlert
        Item {
            id: alertPage
            objectName: "membersDialog"
            property var question: ({})
            property int selectedCount: 0
            property var chips: []
            readonly property string title: question.title !== undefined ? question.title : ""
            implicitHeight: alert.implicitHeight + 8
        Column {
            id: alert
            readonly property var question: alertPage.question
            readonly property int selectedCount: alertPage.selectedCount
            readonly property var chips: alertPage.chips
            x: 16
            y: 8
            width: alertPage.width - 32
            spacing: 10
            // One member: one 48 px avatar; several: up to three
            // overlapping 32 px ones and a "+N" pill for the rest.
            Item {
                objectName: "membersDialogAvatars"
                width: parent.width
                height: alert.selectedCount > 1 ? 32 : 48
                Repeater {
                    model: alert.chips.slice(0, 3)
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property bool single: alert.selectedCount === 1
                        x: index * 20
                        width: single ? 48 : 32; height: width; radius: width / 2
                        color: Theme.colors.slot13
                        Ui.ChatItemAvatar {
                            anchors.centerIn: parent
                            url: modelData.avatarUrl
                            name: modelData.name
                            colorKey: modelData.userId || ""
                            size: parent.single ? 48 : 30
                            padding: ({left: 0, top: 0, right: 0, bottom: 0})
                            isAuthorized: true
                        }
                    }
                }
                Rectangle {
                    objectName: "membersDialogMore"
                    visible: alert.selectedCount > 3
                    x: 60
                    height: 32; radius: 16
                    width: Math.max(32, moreText.implicitWidth + 16)
                    color: Theme.colors.slot10
                    Text { id: moreText; anchors.centerIn: parent; color: root.textColor; text: "+" + (alert.selectedCount - 3) }
                }
            }
            Text {
                objectName: "membersDialogHeader"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.headlineMedium.font
                color: Theme.texts.headlineMedium.color
                text: alert.question.header !== undefined ? alert.question.header : ""
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyMedium.font
                color: root.mutedColor
                text: alert.question.description !== undefined ? alert.question.description : ""
            }
            Item { width: 1; height: 6 }
            Repeater {
                model: alert.question.options !== undefined ? alert.question.options : []
                delegate: Ui.ButtonBase {
                    required property var modelData
                    required property int index
                    objectName: "membersDialogOption" + index
                    width: alert.width
                    height: 48
                    title: modelData.label
                    color: modelData.destructive ? Theme.colors.slot57 : Theme.colors.slot12
                    pressedColor: color
                    textColor: modelData.destructive ? root.dangerColor : root.accentColor
                    pressedTextColor: textColor
                    onPressed: {
                        const navigator = Nav.Navigation.of(alert)
                        if (navigator)
                            navigator.pop(modelData.value)
                    }
                }
            }
        }
        }
    }

    Loader {
        id: userPageOverScreen
        objectName: "membersUserPage"
        anchors.fill: parent
        active: root.shownUserId !== ""
        sourceComponent: RoomUserScreen {
            withBack: true
            routeArguments: ({ userId: root.shownUserId })
            onBackRequested: root.shownUserId = ""
        }
    }
}
