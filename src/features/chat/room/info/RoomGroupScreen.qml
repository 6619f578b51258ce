import QtQuick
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
import Quelt.Features.Wallet.Accounts as Wallet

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
        onUserRequested: userId => { screen.userRequested(userId); screen.openInner(userPage, { routeArguments: { userId: userId } }) }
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
    // The 1 px line between two rows of a box.
    component RowDivider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.colors.slot145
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

    // The popup's own navigator: the group page first, then the members,
    // permissions, add-members and user pages over it.
    DesktopPopupNavigator {
        id: popupNavigator
        objectName: "groupNavigator"
        anchors.fill: parent
        builder: Component {
            DesktopPopup {
                id: frame
                objectName: "groupFrame"
                title: ""
                // Sized by the popup's navigator, never by its scrolling body.
                implicitHeight: 0
                // Viewing: the menu; editing: "Done" (its own small loader
                // while a save runs) and back. Only the header shown holds
                // them, so that each name belongs to one control.
                readonly property var headerActions: screen.vm && screen.vm.editing
                    ? [{ view: doneAction }]
                    : [{ objectName: "groupMenuButton", icon: 0xE94C, family: "AppIcons24",
                         onPressed: position => screen.openMenu(position, frame.wide) }]
                actions: wide ? headerActions : []
                fullScreenActions: wide ? [] : headerActions
                backAction: screen.vm && screen.vm.editing ? () => screen.vm.closeEdit() : null
                backName: "groupEditBackButton"
                // The window-wide header shows its back arrow through its close control.
                showClose: !wide && screen.vm !== null && screen.vm.editing

                // A back request while editing leaves edit mode and keeps the page.
                Ui.CustomWillPopScope {
                    width: 1; height: 1
                    willPopHandler: () => {
                        if (screen.vm && screen.vm.editing) {
                            screen.vm.closeEdit()
                            return false
                        }
                        return true
                    }
                }
                Flickable {
                    id: body
                    objectName: "groupBody"
                    width: frame.width - frame.padLeft - frame.padRight
                    height: frame.height - frame.padTop - frame.padBottom
                    contentHeight: column.implicitHeight + 32
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    visible: screen.vm !== null

                    Column {
                        id: column
                        x: 4
                        width: body.width - 8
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
                            Ui.ButtonFillAction {
                                objectName: "groupLeaveButton"
                                width: (parent.width - 8) / 2
                                title: Texts.room_group_action_more_leave
                                icon: ({ family: "AppIcons24", codePoint: 0xE944 })
                                onPressed: screen.askLeave()
                            }
                            Ui.ButtonFillAction {
                                objectName: "groupMuteButton"
                                width: (parent.width - 8) / 2
                                title: screen.vm && screen.vm.isMuted ? Texts.unmute : Texts.mute
                                icon: ({ family: "AppIcons24", codePoint: screen.vm && screen.vm.isMuted ? 0xE905 : 0xE906 })
                                onPressed: screen.vm.toggleMute()
                            }
                        }

                        // Link and topic: nothing before the first load.
                        Rectangle {
                            objectName: "groupLinkAndTopic"
                            visible: screen.vm && screen.vm.hasLinkOrTopic
                            width: parent.width
                            radius: 16
                            color: Theme.colors.slot22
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
                                    QueltIcon {
                                        objectName: "groupInviteLinkCopyIcon"
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        family: "AppIcons24"
                                        codePoint: 0xE91A
                                        size: 24
                                        color: Theme.colors.slot115
                                    }
                                    Column {
                                        id: linkColumn
                                        width: parent.width - 32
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
                        // The rows sit on one rounded box, as the kit's property groups.
                        Rectangle {
                            objectName: "groupMembers"
                            visible: !screen.isReadonly
                            width: parent.width
                            height: membersBox.implicitHeight
                            radius: 16
                            color: membersBox.implicitHeight > 0 ? Theme.colors.slot22 : "transparent"
                        Column {
                            id: membersBox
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
                                    // Between rows, under the names.
                                    Rectangle {
                                        objectName: "groupMemberDivider"
                                        visible: screen.vm !== null && index < screen.vm.memberRows.length - 1
                                        anchors.bottom: parent.bottom
                                        x: 56
                                        width: parent.width - 56
                                        height: 1
                                        color: Theme.colors.slot145
                                    }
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
                                            colorKey: modelData.userId
                                            isAuthorized: true
                                            size: 36
                                            padding: ({left: 0, top: 0, right: 0, bottom: 0})
                                        }
                                        Column {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: column.width - 140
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
                        }

                        // Settings.
                        Rectangle {
                            objectName: "groupSettings"
                            width: parent.width
                            radius: 16
                            color: Theme.colors.slot22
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
                                RowDivider { }
                                ThemedLabel {
                                    objectName: "groupEncryption"
                                    text: Texts.tr.room_setting_encryption(screen.vm && screen.vm.isEncrypted ? Texts.enabled : Texts.disabled)
                                }
                                RowDivider {
                                    visible: screen.vm !== null && (screen.vm.nftCollection.name !== undefined
                                                                    || screen.vm.tokenGate.name !== undefined)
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
                                RowDivider {
                                    visible: screen.vm !== null && screen.vm.nftCollection.name !== undefined
                                             && screen.vm.tokenGate.name !== undefined
                                }
                                Row {
                                    objectName: "groupTokenRow"
                                    readonly property var gate: screen.vm ? screen.vm.tokenGate : ({})
                                    visible: gate.name !== undefined
                                    width: parent.width
                                    spacing: 8
                                    Wallet.WalletCoinIcon {
                                        objectName: "groupTokenIcon"
                                        url: parent.gate.iconUrl || ""
                                        symbol: parent.gate.symbol || ""
                                        size: 32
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
                    anchors.centerIn: body
                    color: Theme.progressIndicator
                    visible: screen.vm && screen.vm.saving
                }
            }
        }
    }

    // "Done" while editing; while a save runs it shows its own small loader
    // in place of its text, and a press is ignored by the save running.
    Component {
        id: doneAction
        TextAction {
            objectName: "groupDoneButton"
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
    }

    // The header menu, at a fixed place: under the press in the card, at
    // the top right when the popup covers the window. Rights and the muted
    // state are read when it opens.
    property Item menu: null
    function openMenu(position, wide) {
        closeMenu()
        if (!vm)
            return
        const items = []
        if (vm.canEdit())
            items.push({ objectName: "groupMenuEdit", title: Texts.edit, icon: 0xE922, iconFamily: "AppIcons24",
                         onPressed: () => { screen.closeMenu(); screen.vm.openRoomEditScreen() } })
        items.push({ objectName: "groupMenuMute", title: vm.isMuted ? Texts.unmute : Texts.mute,
                     icon: vm.isMuted ? 0xE905 : 0xE906, iconFamily: "AppIcons24",
                     onPressed: () => { screen.closeMenu(); screen.vm.toggleMute() } })
        items.push({ objectName: "groupMenuLeave", title: Texts.room_group_action_more_leave, icon: 0xE944, iconFamily: "AppIcons24",
                     onPressed: () => { screen.closeMenu(); screen.askLeave() } })
        if (vm.canChangePermissions())
            items.push({ objectName: "groupMenuPermissions", title: Texts.room_group_permission_settings, icon: 0xE99A,
                         iconFamily: "AppIcons24", onPressed: () => { screen.closeMenu(); screen.vm.permissionSettings() } })
        items.push({ objectName: "groupMenuMembers", title: Texts.room_group_members, icon: 0xE93C, iconFamily: "AppIcons24",
                     onPressed: () => { screen.closeMenu(); screen.vm.showMembers() } })
        const host = screen.Window.window ? screen.Window.window.contentItem : screen
        menu = menuOverlay.createObject(host, {
            items: items, edgeTop: wide && position ? position.y : 52, edgeRight: wide ? 48 : 8
        })
    }
    function closeMenu() {
        const open = menu
        menu = null
        if (open)
            open.destroy()
    }
    Component.onDestruction: closeMenu()
    Component {
        id: menuOverlay
        DesktopContextMenuFixedPositionOverlay {
            objectName: "groupMenu"
            z: 1000
            onHide: screen.closeMenu()
        }
    }

    // Leaving asks first, on the kit's alert sheet.
    function askLeave() {
        const route = Popups.showAlertBottom(screen.currentPage(), leaveAlert, {
            cancelTitle: Texts.cancel,
            // The room's own name: empty for a room without one.
            childProperties: { title: Texts.tr.room_group_leave_group_title(vm ? vm.ownRoomName() : "") }
        })
        if (route)
            route.then(answer => { if (answer === true && screen.vm) screen.vm.leaveGroup() })
    }
    Component {
        id: leaveAlert
        Column {
            id: alert
            objectName: "groupLeaveConfirm"
            property string title
            spacing: 16
            Text {
                objectName: "groupLeaveTitle"
                width: alert.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.headlineSmall.font
                color: Theme.texts.headlineSmall.color
                text: alert.title
            }
            Ui.ButtonPrimaryFillAttention {
                objectName: "groupLeaveOk"
                width: alert.width
                title: Texts.room_group_action_leave_ok
                onPressed: {
                    const navigator = Nav.Navigation.of(alert)
                    if (navigator)
                        navigator.pop(true)
                }
            }
        }
    }

    // The page on top of the popup's navigator, where sheets open.
    function currentPage() {
        const inner = popupNavigator.navigator
        return inner && inner.currentItem ? inner.currentItem : popupNavigator
    }

    // Inner pages over the group page: members, permissions, add members
    // and a member's page, each with the popup's cross-fade.
    function openInner(component, properties) {
        return popupNavigator.push(component, properties || {})
    }
    function closeInner() {
        const inner = popupNavigator.navigator
        if (inner && inner.canPop())
            inner.pop()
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
            color: Theme.colors.slot18
            // However the page goes, the group's members are read again.
            Component.onDestruction: screenModel.addMembersClosed()
            Ui.AppBarBackButton {
                id: pickerBack
                objectName: "groupAddMembersBack"
                onPressed: screen.closeInner()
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
                function onBackRequested() { screen.closeInner() }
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
