import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quelt.Ui.PopupsCore
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Ui.AvatarEditor
import Quelt.Features.RoomPicker
import Quelt.Features.RoomCreate

// The "creating_group_screen" route: the group wizard. Its own navigator
// runs the steps (members, details, settings); a back request goes back one
// step, or closes the wizard on the first one. A created group closes the
// wizard and opens the group's chat.
Item {
    id: wizard
    objectName: "creatingGroupScreen"

    implicitWidth: 420
    implicitHeight: 760

    // The route's navigator: the wizard closes through it.
    readonly property var steps: stepNavigator

    CreatingGroupScreenModel {
        id: screenModel
        onDetailsRequested: users => stepNavigator.pushNamed("creating_group_details", { users: users })
        onSettingsRequested: details => stepNavigator.pushNamed("creating_group_settings", { details: details })
        onCropRequested: (details, photo) => wizard.crop(details, photo)
        onGroupCreated: roomId => wizard.openGroup(roomId)
    }

    Component.onCompleted: screenModel.open()

    function back() {
        if (stepNavigator.canPop())
            stepNavigator.pop()
        else
            close()
    }

    function close() {
        const outer = Nav.Navigation.of(wizard)
        if (outer && outer.canPop())
            outer.pop()
    }

    // Every navigator of the signed-in scope returns to its first route
    // (which closes the wizard), then the new group's chat opens.
    function openGroup(roomId) {
        const facade = AppNavigation.of(wizard)
        if (!facade)
            return
        if (facade.maybePopChats)
            facade.maybePopChats()
        facade.goHome()
        facade.pushNamed("group_chat_screen", { roomId: roomId, readonly: false })
    }

    // The picked photo goes through the crop editor over the whole window;
    // only its Done gives the step a photo.
    property var cropRoute: null
    function crop(details, photo) {
        closeCrop()
        cropRoute = AvatarEditors.push(wizard, {
            photo: photo,
            saveAction: cropped => { wizard.closeCrop(); details.photoCropped(cropped) }
        })
    }
    function closeCrop() {
        const route = cropRoute
        cropRoute = null
        if (route && route.navigator)
            route.navigator.removeRoute(route)
    }

    // The popup's card: rounded in a wide window, the whole window otherwise.
    readonly property real cardRadius: PopupGeometry.isWide(Window.width) ? 16 : 0
    Rectangle {
        anchors.fill: parent
        radius: wizard.cardRadius
        color: Theme.colors.slot18
    }

    // A back request (Escape, the barrier) first goes back one step; only on
    // the first step does it close the wizard.
    Ui.CustomWillPopScope {
        anchors.fill: parent
        willPopHandler: () => {
            if (!stepNavigator.canPop())
                return true
            stepNavigator.pop()
            return false
        }

        Navigator {
            id: stepNavigator
            objectName: "creatingGroupNavigator"
            anchors.fill: parent
            initialRoute: "creating_group_add_members"
            routeFactory: (name, args) => {
                const page = name === "creating_group_add_members" ? pickerPage
                           : name === "creating_group_details" ? detailsPage
                           : name === "creating_group_settings" ? settingsPage : null
                if (!page)
                    return null
                return stepRoute.createObject(null, { name: name, arguments: args, page: page,
                                                      pageProperties: { stepArguments: args || {} } })
            }
        }
    }

    Component { id: stepRoute; DesktopPopupInnerRoute {} }

    Component {
        id: pickerPage
        Rectangle {
            id: page
            objectName: "creatingGroupMembersStep"
            property var stepArguments: ({})
            color: Theme.colors.slot18
            radius: wizard.cardRadius
            // The picker shows its own title; the popup's bar adds back (which
            // closes the wizard) and, in a card, the close button beside it.
            AddGroupMembers {
                anchors.fill: parent
                color: "transparent"
                viewModel: screenModel.createPickerViewModel(page)
            }
            DesktopPopupInnerAppBar {
                backName: "membersStepBack"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                z: 1
                barColor: "transparent"
                showBack: true
                backAction: () => wizard.close()
            }
        }
    }

    Component {
        id: detailsPage
        DesktopPopupScaffold {
            id: page
            objectName: "creatingGroupDetailsStep"
            property var stepArguments: ({})
            // Sized by the wizard's navigator, never by its body.
            implicitHeight: 0
            appBar: Component {
                DesktopPopupInnerAppBar {
                    backName: "detailsStepBack"
                    title: details.viewModel ? details.viewModel.text("new_group") : ""
                    showBack: true
                    backAction: () => wizard.back()
                }
            }
            CreatingGroupDetails {
                id: details
                width: page.width
                height: page.height - page.appBarHeight
                // On the scaffold's rounded card.
                color: "transparent"
                viewModel: screenModel.createDetailsViewModel(page, page.stepArguments.users || [])
            }
        }
    }

    Component {
        id: settingsPage
        DesktopPopupScaffold {
            id: page
            objectName: "creatingGroupSettingsStep"
            property var stepArguments: ({})
            implicitHeight: 0
            appBar: Component {
                DesktopPopupInnerAppBar {
                    backName: "settingsStepBack"
                    title: settings.viewModel ? settings.viewModel.text("group_settings") : ""
                    showBack: true
                    backAction: () => wizard.back()
                }
            }
            CreatingGroupSettings {
                id: settings
                width: page.width
                height: page.height - page.appBarHeight
                // On the scaffold's rounded card.
                color: "transparent"
                viewModel: screenModel.createSettingsViewModel(page, page.stepArguments.details)
            }
        }
    }
}
