import QtQuick
import QtQuick.Window
import Quelt.Navigation as Nav
import Quelt.Ui.PopupsCore
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Ui.AvatarEditor
import Quelt.Features.Profile
import Quelt.Features.RoomUser

// The "settings_screen" route: the profile popup, built from the signed-in
// scope, with its own navigator for the settings pages. The avatar editor
// opens over the whole window; the wallet entry replaces the popup.
Item {
    id: page
    objectName: "profile"

    property var routeArguments: ({})
    property string routeName: ""
    // Whether the popup found its services.
    property bool opened: false
    readonly property ProfileViewModel vm: screenModel.viewModel
    readonly property alias screenModel: screenModel
    readonly property alias innerNavigator: popupNavigator
    property var editorRoute: null

    // A card in a wide window; at 740 px or less the popup covers the window.
    readonly property bool wide: PopupGeometry.isWide(Window.width)
    implicitWidth: wide ? 420 : 0
    implicitHeight: wide ? 760 : 0

    signal errorRaised(string text)

    ProfileScreenModel {
        id: screenModel
        onErrorRaised: text => {
            page.errorRaised(text)
            Popups.showWarningAlert(page, { title: text, description: "" })
        }
    }

    Connections {
        target: page.vm
        function onPhotoPicked(photo) {
            page.closeEditor()
            page.editorRoute = AvatarEditors.push(page, {
                photo: photo, loading: page.vm.avatarBusy,
                saveAction: cropped => { if (page.vm) page.vm.uploadAvatar(cropped) }
            })
        }
        function onPhotoRefused() {
            Popups.showWarningAlert(page, { title: Texts.attachment_file_too_large_title,
                                            description: Texts.tr.attachment_file_too_large_description("10 MB") })
        }
        function onAvatarBusyChanged() {
            if (page.editorRoute)
                page.editorRoute.loading = page.vm.avatarBusy
        }
        function onAvatarEditorCloseRequested() { page.closeEditor() }
    }

    function start() {
        if (!opened)
            opened = screenModel.open()
    }
    Component.onCompleted: Qt.callLater(start)

    function closeEditor() {
        const route = editorRoute
        editorRoute = null
        if (route && route.navigator)
            route.navigator.removeRoute(route)
    }

    function addAvatar() {
        if (vm)
            vm.pickPhoto()
    }
    // The current picture, with Delete and Change photo.
    function changeAvatar() {
        if (!vm)
            return
        closeEditor()
        editorRoute = AvatarEditors.push(page, {
            imageUrl: vm.avatarDownloadUrl, loading: vm.avatarBusy,
            deleteAction: () => page.deleteAvatar(),
            editAction: option => { page.closeEditor(); page.addAvatar() }
        })
    }
    function deleteAvatar() {
        closeEditor()
        const route = popupNavigator.push(deleteAlert, {})
        if (route)
            route.then(answer => { if (answer === true && page.vm) page.vm.removeAvatar() })
    }
    function openInner(component) { return popupNavigator.push(component, {}) }
    function openWallet() {
        const facade = AppNavigation.of(page)
        if (facade)
            facade.pushReplacementNamed("wallet_screen")
    }
    // Domain links open in the in-app browser of the signed-in navigator.
    function openBrowser(link) {
        const facade = AppNavigation.of(page)
        if (facade)
            facade.pushNamed("browser_screen", { link: link })
    }

    DesktopPopupNavigator {
        id: popupNavigator
        objectName: "profileNavigator"
        anchors.fill: parent
        builder: Component {
            ProfileScreen {
                vm: page.vm
                host: page
            }
        }
    }

    Component { id: deleteAlert; ProfileEditAvatarDeleteAlert {} }
    Component { id: aboutPage; ProfileAboutPopup { vm: page.vm } }
    Component { id: editNamePage; ProfileEditNameScreen { screenModel: page.screenModel } }
    Component { id: themePage; ProfileTheme {} }
    Component { id: localePage; ProfileLocale { screenModel: page.screenModel } }
    Component { id: experimentalPage; ProfileExperimentalFeatures { vm: page.vm } }
    Component { id: notificationsPage; ProfileNotificationsScreen { screenModel: page.screenModel } }
    Component { id: confidentialityPage; ConfidentialityScreen { screenModel: page.screenModel; host: page } }
    Component { id: changePasswordPage; ChangePassword { screenModel: page.screenModel } }
    Component { id: removeEmailPage; RemoveEmailScreen { screenModel: page.screenModel; host: page } }
    Component { id: deactivateUserPage; DeactivateUserScreen { screenModel: page.screenModel; host: page } }
    Component { id: blockedUsersPage; BlockedUsersScreen { screenModel: page.screenModel; host: page } }
    Component {
        id: userPage
        RoomUserScreen {
            withBack: true
            onBackRequested: popupNavigator.navigator.pop()
        }
    }

    // Pages other parts of the program bring; until then a page naming them.
    Component { id: placeholderPage; RoutePlaceholder {} }
    function openPlaceholder(name) { return popupNavigator.push(placeholderPage, { routeName: name }) }

    function openAbout() { return openInner(aboutPage) }
    function openEditName() { return openInner(editNamePage) }
    function openTheme() { return openInner(themePage) }
    function openLocale() { return openInner(localePage) }
    function openExperimental() { return openInner(experimentalPage) }
    function openNotifications() { return openInner(notificationsPage) }
    function openConfidentiality() { return openInner(confidentialityPage) }
    function openChangePassword() { return openInner(changePasswordPage) }
    function openRemoveEmail() { return openInner(removeEmailPage) }
    function openDeactivateUser() { return openInner(deactivateUserPage) }

    // The ignored-user list's length, read again when the blocked-users
    // page closes so the row follows what was unblocked there.
    property int blockedCount: 0
    function readBlockedCount() { blockedCount = screenModel.blockedCount() }
    onOpenedChanged: if (opened) readBlockedCount()
    function openBlockedUsers() {
        const route = openInner(blockedUsersPage)
        if (route)
            route.then(() => Qt.callLater(() => { if (page) page.readBlockedCount() }))
        return route
    }
    // A person's page inside the popup; its back control comes back here.
    function openUserPage(userId) { return popupNavigator.push(userPage, { routeArguments: { userId: userId } }) }
}
