import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Ui.AvatarEditor
import Quelt.Ui.Gallery as Gallery
import Quelt.Features.RoomInfo
import Quelt.Features.RoomUser
import Quelt.Features.RoomMembers
import Quelt.Features.RoomSettings
import Quelt.Features.RoomPicker

// The "room_group_screen" route: the group's picture, name, kind, link and
// topic, its first members and settings, with edit mode and the menu.
Item {
    id: screen
    objectName: "roomGroupScreen"

    property var routeArguments: ({})
    property bool opened: false
    // Given by the caller, else built from the signed-in scope for the route's room.
    property QtObject viewModel: null
    readonly property var vm: viewModel ? viewModel : screenModel.viewModel
    onVmChanged: readRights()
    // Rights read when the body is rebuilt: opening, entering or leaving edit mode.
    property bool canInvite: false
    property bool isOwner: false
    property bool isReadonly: true
    property bool menuOpen: false

    signal goHomeRequested()
    signal popChatsRequested()
    signal userRequested(string userId)
    signal membersRequested()
    signal permissionsRequested()
    signal addMembersRequested()
    signal errorRaised(string text)

    property string roomId: ""

    RoomGroupScreenModel {
        id: screenModel
        onGoHomeRequested: screen.goHomeRequested()
        onPopChatsRequested: screen.popChatsRequested()
        onUserRequested: userId => { screen.userRequested(userId); screen.openInner(userPage, { userId: userId }) }
        onMembersRequested: { screen.membersRequested(); screen.openInner(membersPage, {}) }
        onPermissionsRequested: { screen.permissionsRequested(); screen.openInner(settingsPage, {}) }
        onAddMembersRequested: { screen.addMembersRequested(); screen.openInner(addMembersPage, {}) }
        onErrorRaised: text => {
            screen.errorRaised(text)
            Popups.showWarningAlert(screen, { title: text, description: "" })
        }
    }

    function readRights() {
        if (!vm)
            return
        canInvite = vm.canInvite()
        isOwner = vm.isOwner()
        isReadonly = vm.isReadonly()
    }

    Connections {
        target: screen.vm
        function onEditingChanged() { screen.readRights() }
        // A photo from the gallery goes through the crop editor.
        function onPhotoPicked(picked) {
            screen.closeEditor()
            screen.editorRoute = AvatarEditors.push(screen, {
                photo: picked,
                saveAction: cropped => { screen.closeEditor(); screen.vm.photoCropped(cropped) }
            })
        }
        // The current picture, with change and delete.
        function onPictureScreenRequested(imageUrl, roomName, deleteTitleKey) {
            screen.closeEditor()
            const facade = AppNavigation.of(screen)
            if (!facade)
                return
            const route = facade.pushNamed("picture_edit_screen", {
                imageUrl: imageUrl, photo: screen.vm.pickedPhoto(), roomName: roomName,
                title: Texts[deleteTitleKey], description: Texts.confirm_delete_photo_description
            })
            if (route)
                route.then(result => { if (screen.vm) screen.vm.pictureScreenResult(result) })
        }
        function onPictureChanged() { screen.pictureRevision++ }
    }
    property var editorRoute: null
    property int pictureRevision: 0
    function closeEditor() {
        const route = editorRoute
        editorRoute = null
        if (route && route.navigator)
            route.navigator.removeRoute(route)
    }

    function statusText(status) {
        switch (status) {
        case "online": return Texts.user_present_status_online
        case "recently": return Texts.user_present_status_currentlyActive
        case "invite": return Texts.user_present_status_invite
        case "knock": return Texts.user_present_status_knock
        case "leave": return Texts.user_present_status_leave
        case "ban": return Texts.user_present_status_ban
        }
        return Texts.user_present_status_offline
    }

    // The picked photo's data, else the group's picture unless deleted.
    function fieldPictureUrl(revision) {
        if (!vm || !vm.editing || !vm.fieldHasPicture())
            return ""
        const picked = vm.pickedPhoto()
        return picked && !picked.isNull ? picked.dataUrl : vm.avatarUrl
    }

    function kindLine() {
        if (!vm)
            return ""
        const parts = [Texts.tr.room_group_members_count(vm.membersCount),
                       vm.isPrivate ? Texts.room_group_type_private : Texts.room_group_type_public]
        if (vm.isNftRoom)
            parts.push(Texts.create_group_settings_entry_nft)
        if (vm.isTokenRoom)
            parts.push(Texts.create_group_settings_entry_token)
        return parts.join(", ")
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgPage
    }

    // Texts of the screen, in the theme's body style unless a row says
    // otherwise.
    component ThemedLabel: Text {
        color: Theme.colors.slot129
        font: Theme.texts.bodyLarge.font
    }
    component CaptionLabel: Text {
        color: Theme.colors.slot131
        font: Theme.texts.bodySmall.font
    }
    // A text action of the header or the menu: the whole row is the target.
    component TextAction: MouseArea {
        id: action
        property string text
        property color textColor: Theme.colors.slot2
        implicitWidth: label.implicitWidth + 32
        implicitHeight: 44
        height: 44
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        Rectangle { anchors.fill: parent; radius: 8; color: action.containsMouse ? Theme.colors.bgListItemHover : "transparent" }
        Text {
            id: label
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: action.text
            textFormat: Text.PlainText
            font: Theme.texts.labelLarge.font
            color: action.textColor
        }
    }

    // Header actions: the menu while viewing, "Done" and back while editing.
    Row {
        id: headerActions
        anchors.right: parent.right
        anchors.left: parent.left
        anchors.top: parent.top
        height: 52
        layoutDirection: Qt.RightToLeft
        spacing: 8
        TextAction {
            objectName: "groupMenuButton"
            visible: screen.vm && !screen.vm.editing
            text: "\u22EE"
            textColor: Theme.colors.slot129
            onClicked: screen.menuOpen = !screen.menuOpen
        }
        // While a save runs it shows its own small loader in place of its
        // text; a press then is ignored by the save already running.
        TextAction {
            objectName: "groupDoneButton"
            visible: screen.vm && screen.vm.editing
            text: screen.vm && screen.vm.saving ? "" : Texts.done
            onClicked: screen.vm.save()
            Ui.CircularProgress {
                objectName: "groupDoneLoader"
                anchors.centerIn: parent
                size: 24
                color: Theme.progressIndicator
                visible: screen.vm && screen.vm.saving
            }
        }
        Item { width: parent.width - 200; height: 1 }
        Ui.AppBarBackButton {
            objectName: "groupEditBackButton"
            visible: screen.vm && screen.vm.editing
            onPressed: screen.vm.closeEdit()
        }
    }

    Flickable {
        id: body
        objectName: "groupBody"
        anchors.top: headerActions.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        visible: screen.vm !== null

        Column {
            id: column
            x: 16
            width: body.width - 32
            spacing: 16

            // Header: viewing.
            Column {
                width: parent.width
                spacing: 8
                visible: screen.vm && !screen.vm.editing
                Ui.ChatItemAvatar {
                    objectName: "groupAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    url: screen.vm ? screen.vm.avatarUrl : ""
                    name: screen.vm && screen.vm.infoLoaded ? screen.vm.roomName : "Group"
                    size: 84
                }
                Text {
                    objectName: "groupName"
                    font: Theme.texts.headlineSmall.font
                    color: Theme.texts.headlineSmall.color
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    text: screen.vm ? screen.vm.roomName : ""
                }
                ThemedLabel {
                    objectName: "groupKind"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: screen.kindLine()
                }
            }

            // Header: editing. A part the user may not change shows its value.
            Column {
                width: parent.width
                spacing: 8
                visible: screen.vm && screen.vm.editing
                // The picture: with the right, a tap picks, shows or deletes it.
                Item {
                    width: 84; height: 84
                    anchors.horizontalCenter: parent.horizontalCenter
                    // With the right to change it, the kit's photo picker field;
                    // without it, the group's avatar as in the view.
                    Gallery.PhotoPicker {
                        id: pictureField
                        visible: screen.vm && screen.vm.editing && screen.vm.canEditAvatar()
                        readonly property string shownUrl: screen.fieldPictureUrl(screen.pictureRevision)
                        photo: shownUrl.startsWith("data:") ? ({ dataUrl: shownUrl, isNull: false }) : null
                        avatarUrl: shownUrl.length > 0 && !shownUrl.startsWith("data:") ? shownUrl : undefined
                    }
                    Ui.ChatItemAvatar {
                        objectName: "groupPictureField"
                        anchors.fill: parent
                        visible: !pictureField.visible
                        url: screen.fieldPictureUrl(screen.pictureRevision)
                        name: screen.vm ? screen.vm.roomName : ""
                        size: 84
                    }
                    MouseArea {
                        objectName: "groupPictureTap"
                        anchors.fill: parent
                        enabled: screen.vm && screen.vm.editing && screen.vm.canEditAvatar()
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.vm.choosePhoto()
                    }
                }
                Ui.PrimaryTextField {
                    objectName: "groupNameField"
                    width: parent.width
                    visible: screen.vm && screen.vm.editing && screen.vm.canEditName()
                    titleText: Texts.creating_group_name
                    maxLines: 1
                    text: screen.vm ? screen.vm.nameField.text : ""
                    onChanged: value => screen.vm.nameField.text = value
                }
                CaptionLabel {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditName()
                    text: Texts.creating_group_name
                }
                ThemedLabel {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditName()
                    textFormat: Text.PlainText
                    text: screen.vm ? screen.vm.roomName : ""
                }
                // A field of several lines, bordered as every form field is.
                Ui.PrimaryTextField {
                    objectName: "groupTopicField"
                    width: parent.width
                    visible: screen.vm && screen.vm.editing && screen.vm.canEditTopic()
                    titleText: Texts.creating_group_topic
                    minLines: 2
                    text: screen.vm ? screen.vm.topicField.text : ""
                    onChanged: value => { if (screen.vm && value !== screen.vm.topicField.text) screen.vm.topicField.text = value }
                }
                CaptionLabel {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditTopic()
                    text: Texts.creating_group_topic
                }
                ThemedLabel {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditTopic()
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: screen.vm ? screen.vm.topicField.text : ""
                }
                ThemedLabel {
                    objectName: "groupSaveError"
                    visible: text !== ""
                    color: Theme.error
                    text: screen.vm ? screen.vm.saveError : ""
                }
            }

            Ui.ButtonSecondary {
                objectName: "groupAddMembers"
                visible: screen.canInvite
                width: parent.width
                title: Texts.room_group_add_members
                onPressed: screen.vm.openAddMembersScreen()
            }

            Row {
                objectName: "groupActions"
                visible: !screen.isOwner
                width: parent.width
                spacing: 8
                Ui.ButtonSecondaryAttention {
                    objectName: "groupLeaveButton"
                    width: (parent.width - 8) / 2
                    title: Texts.room_group_action_more_leave
                    onPressed: leaveConfirm.open()
                }
                Ui.ButtonSecondary {
                    objectName: "groupMuteButton"
                    width: (parent.width - 8) / 2
                    title: screen.vm && screen.vm.isMuted ? Texts.unmute : Texts.mute
                    onPressed: screen.vm.toggleMute()
                }
            }

            // Link and topic: nothing before the first load.
            Rectangle {
                objectName: "groupLinkAndTopic"
                visible: screen.vm && screen.vm.hasLinkOrTopic
                width: parent.width
                radius: 16
                color: Theme.colors.slot10
                height: linkTopic.implicitHeight + 24
                Column {
                    id: linkTopic
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    MouseArea {
                        objectName: "groupInviteLink"
                        visible: screen.vm && screen.vm.inviteLink !== ""
                        width: parent.width
                        height: linkColumn.implicitHeight
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            screen.vm.copyInviteLink()
                            Popups.showCopySnackBar(screen, Texts.room_group_invite_link_copied)
                        }
                        Column {
                            id: linkColumn
                            width: parent.width
                            CaptionLabel { text: Texts.room_group_invite_link_title }
                            ThemedLabel {
                                width: parent.width
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                textFormat: Text.PlainText
                                text: screen.vm ? screen.vm.inviteLink : ""
                            }
                        }
                    }
                    Rectangle {
                        visible: screen.vm && screen.vm.inviteLink !== "" && screen.vm.topic !== ""
                        width: parent.width; height: 1
                        color: Theme.colors.slot145
                    }
                    Column {
                        visible: screen.vm && screen.vm.topic !== ""
                        width: parent.width
                        CaptionLabel { text: Texts.creating_group_topic }
                        ThemedLabel {
                            objectName: "groupTopic"
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: screen.vm ? screen.vm.topic : ""
                        }
                    }
                }
            }

            // Members: the first rows, with "And N more" under them.
            Column {
                objectName: "groupMembers"
                visible: !screen.isReadonly
                width: parent.width
                Ui.CircularProgress {
                    visible: screen.vm && screen.vm.membersLoading
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Theme.progressIndicator
                }
                Repeater {
                    model: screen.vm ? screen.vm.memberRows : []
                    delegate: MouseArea {
                        id: memberRow
                        objectName: "groupMember_" + modelData.userId
                        width: column.width
                        height: 56
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.vm.openUserDetails(modelData.userId)
                        Rectangle { anchors.fill: parent; radius: 16; color: memberRow.containsMouse ? Theme.colors.bgListItemHover : "transparent" }
                        Row {
                            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                            spacing: 12
                            // Without a picture: the name's letter on the id's colour,
                            // so members of one name still look apart.
                            Ui.ChatItemAvatar {
                                objectName: "groupMemberAvatar_" + modelData.userId
                                anchors.verticalCenter: parent.verticalCenter
                                url: modelData.avatarUrl
                                name: modelData.displayName
                                decoration: Ui.Avatars.color(modelData.userId)
                                isAuthorized: true
                                size: 36
                                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: column.width - 160
                                ThemedLabel { text: modelData.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
                                CaptionLabel { text: screen.statusText(modelData.status) }
                            }
                            CaptionLabel {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: modelData.isOwner
                                text: Texts.user_owner
                            }
                        }
                    }
                }
                ThemedLabel {
                    objectName: "groupMoreMembers"
                    visible: text !== ""
                    text: screen.vm ? screen.vm.moreText : ""
                }
                Row {
                    visible: screen.vm && screen.vm.membersError !== ""
                    spacing: 8
                    ThemedLabel { text: screen.vm ? screen.vm.membersError : "" }
                    TextAction { objectName: "groupMembersRetry"; text: Texts.retry; onClicked: screen.vm.retryMembers() }
                }
            }

            // Settings.
            Rectangle {
                objectName: "groupSettings"
                width: parent.width
                radius: 16
                color: Theme.colors.slot10
                height: settingsColumn.implicitHeight + 24
                Column {
                    id: settingsColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    ThemedLabel {
                        objectName: "groupPrivacy"
                        text: screen.vm && screen.vm.isPrivate ? Texts.private_ : Texts.public_
                    }
                    ThemedLabel {
                        objectName: "groupEncryption"
                        text: Texts.tr.room_setting_encryption(screen.vm && screen.vm.isEncrypted ? Texts.enabled : Texts.disabled)
                    }
                    ThemedLabel {
                        objectName: "groupNftRow"
                        readonly property var collection: screen.vm ? screen.vm.nftCollection : ({})
                        visible: collection.name !== undefined
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: collection.name || ""
                    }
                    Row {
                        objectName: "groupTokenRow"
                        readonly property var gate: screen.vm ? screen.vm.tokenGate : ({})
                        visible: gate.name !== undefined
                        width: parent.width
                        spacing: 8
                        Image {
                            width: 32; height: 32
                            source: parent.gate.iconUrl || ""
                            sourceSize: Qt.size(32, 32)
                        }
                        Column {
                            width: parent.width - 140
                            ThemedLabel { objectName: "groupTokenName"; width: parent.width; elide: Text.ElideRight; textFormat: Text.PlainText; text: parent.parent.gate.name || "" }
                            ThemedLabel { objectName: "groupTokenChain"; width: parent.width; elide: Text.ElideRight; textFormat: Text.PlainText; text: parent.parent.gate.chain || "" }
                        }
                        ThemedLabel { objectName: "groupTokenAmount"; textFormat: Text.PlainText; text: parent.gate.amount || "" }
                    }
                }
            }

            Ui.ButtonPrimary {
                objectName: "groupSaveButton"
                visible: screen.vm && screen.vm.editing
                enabled: screen.vm && !screen.vm.saving
                isDisabled: !enabled
                width: parent.width
                title: Texts.save
                onPressed: screen.vm.save()
            }
        }
    }

    Ui.CircularProgress {
        anchors.centerIn: parent
        color: Theme.progressIndicator
        visible: screen.vm && screen.vm.saving
    }

    // The header menu.
    Rectangle {
        id: menu
        objectName: "groupMenu"
        visible: screen.menuOpen
        anchors.right: parent.right
        // Modal layout in windows wider than 740 px, full-screen otherwise.
        anchors.rightMargin: screen.Window.width > 740 ? 48 : 8
        y: 52
        width: 220
        height: menuColumn.implicitHeight + 16
        radius: 16
        color: Theme.colors.slot14
        border.color: Theme.colors.slot145
        Column {
            id: menuColumn
            x: 8; y: 8
            width: parent.width - 16
            TextAction {
                objectName: "groupMenuEdit"
                visible: screen.menuOpen && screen.vm && screen.vm.canEdit()
                width: parent.width
                text: Texts.edit
                onClicked: { screen.menuOpen = false; screen.vm.openRoomEditScreen() }
            }
            TextAction {
                objectName: "groupMenuMute"
                width: parent.width
                text: screen.vm && screen.vm.isMuted ? Texts.unmute : Texts.mute
                onClicked: { screen.menuOpen = false; screen.vm.toggleMute() }
            }
            TextAction {
                objectName: "groupMenuLeave"
                width: parent.width
                text: Texts.room_group_action_more_leave
                onClicked: { screen.menuOpen = false; leaveConfirm.open() }
            }
            TextAction {
                objectName: "groupMenuPermissions"
                visible: screen.menuOpen && screen.vm && screen.vm.canChangePermissions()
                width: parent.width
                text: Texts.room_group_permission_settings
                onClicked: { screen.menuOpen = false; screen.vm.permissionSettings() }
            }
            TextAction {
                objectName: "groupMenuMembers"
                width: parent.width
                text: Texts.room_group_members
                onClicked: { screen.menuOpen = false; screen.vm.showMembers() }
            }
        }
    }

    Dialog {
        id: leaveConfirm
        objectName: "groupLeaveConfirm"
        anchors.centerIn: parent
        modal: true
        // The room's own name: empty for a room without one.
        title: Texts.tr.room_group_leave_group_title(screen.vm ? screen.vm.ownRoomName() : "")
        palette.window: Theme.colors.slot14
        palette.windowText: Theme.colors.slot129
        palette.base: Theme.colors.slot14
        palette.text: Theme.colors.slot129
        palette.button: Theme.colors.slot10
        palette.buttonText: Theme.colors.slot2
        footer: DialogButtonBox {
            Button { objectName: "groupLeaveOk"; text: Texts.room_group_action_leave_ok; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: Texts.cancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: screen.vm.leaveGroup()
    }

    // Inner pages over the screen: the members screen and a member's page.
    property var innerArguments: ({})
    function openInner(component, args) {
        innerArguments = args
        inner.sourceComponent = component
    }
    function closeInner() { inner.sourceComponent = null }

    Loader {
        id: inner
        objectName: "groupInnerPage"
        anchors.fill: parent
        z: 20
    }
    Component {
        id: membersPage
        RoomGroupMembersScreen {
            roomId: screen.roomId
            onBackRequested: screen.closeInner()
        }
    }
    Component {
        id: addMembersPage
        Rectangle {
            id: pickerPage
            objectName: "groupAddMembersPage"
            color: Theme.colors.bgPage
            function close() { screenModel.addMembersClosed(); screen.closeInner() }
            Ui.AppBarBackButton {
                id: pickerBack
                objectName: "groupAddMembersBack"
                onPressed: pickerPage.close()
            }
            AddGroupMembers {
                id: picker
                anchors.top: pickerBack.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                viewModel: screenModel.createAddMembersViewModel(pickerPage)
            }
            Connections {
                target: picker.viewModel
                function onBackRequested() { pickerPage.close() }
            }
        }
    }
    Component {
        id: settingsPage
        RoomGroupSettingsScreen {
            id: settingsScreen
            onBackRequested: screen.closeInner()
            Component.onCompleted: viewModel = screenModel.createPermissionsViewModel(settingsScreen)
        }
    }
    Component {
        id: userPage
        RoomUserScreen {
            routeArguments: screen.innerArguments
            withBack: true
            onBackRequested: screen.closeInner()
            onGoHomeRequested: screen.goHomeRequested()
            onPopChatsRequested: screen.popChatsRequested()
        }
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.roomId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }

    function start() {
        if (opened || screen.vm)
            return
        const args = argumentsOfRoute()
        const roomId = args.roomId !== undefined ? String(args.roomId) : (typeof args === "string" ? args : "")
        if (roomId === "")
            return
        screen.roomId = roomId
        opened = screenModel.open(roomId)
        readRights()
    }

    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
}
