import QtQuick
import QtQuick.Shapes
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Drawer

// The side menu of the chats column: who is signed in, the other accounts,
// the screens it opens and the sign-out.
Rectangle {
    id: drawer

    // The frame that holds the drawer (AppDrawerHost); closes it.
    property Item scaffold: null
    readonly property alias viewModel: drawerModel

    objectName: "appDrawer"
    color: Theme.colors.bgPage

    AppDrawerViewModel {
        id: drawerModel
        onCloseRequested: drawer.closeDrawer()
        // Shown by the window's messenger, which outlives the drawer and the
        // signed-in scope the sign-out ends.
        onWalletDataLeftChanged: {
            if (walletDataLeft)
                Popups.showModernSnackBar(drawer, 0, Texts.main_menu_logout_wallet_data_left)
        }
    }

    Column {
        id: header
        objectName: "drawerHeader"
        x: 16
        y: 24
        width: drawer.width - 32
        spacing: 0

        Item {
            id: avatar
            objectName: "drawerAvatar"
            width: 64
            height: 64

            // Without a picture: the initial on a violet radial gradient.
            Shape {
                anchors.fill: parent
                visible: !picture.showsPicture
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: 32; centerY: 32; centerRadius: 32
                        focalX: 32; focalY: 32
                        GradientStop { position: 0; color: "#741FFF" }
                        GradientStop { position: 1; color: "#A772FF" }
                    }
                    PathAngleArc { centerX: 32; centerY: 32; radiusX: 32; radiusY: 32; startAngle: 0; sweepAngle: 360 }
                }
            }
            Text {
                objectName: "drawerAvatarInitial"
                anchors.centerIn: parent
                visible: !picture.showsPicture
                text: Ui.Avatars.initial(drawerModel.displayName)
                textFormat: Text.PlainText
                font.family: Theme.texts.headlineLarge.font.family
                font.weight: Theme.texts.headlineLarge.font.weight
                font.pixelSize: 32
                color: Theme.colors.slot130
            }
            Ui.ChatItemAvatar {
                id: picture
                anchors.fill: parent
                visible: showsPicture
                url: drawerModel.avatarUrl
                name: drawerModel.displayName
                colorKey: drawerModel.userId
                size: 64
                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                isAuthorized: true
            }
            Ui.InkResponse {
                objectName: "drawerAvatarButton"
                anchors.fill: parent
                circular: true
                accessibleName: drawerModel.displayName
                onTapped: drawer.openRoute("settings_screen")
            }
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "drawerDisplayName"
            width: header.width - 40
            text: drawerModel.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "drawerUserId"
            width: header.width
            text: drawerModel.userId
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
        Item { width: 1; height: 16 }
    }

    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: drawer.width
        height: 1
        color: Theme.colors.slot145
    }

    Flickable {
        objectName: "drawerEntries"
        anchors.top: divider.bottom
        anchors.bottom: drawer.bottom
        width: drawer.width
        contentHeight: entries.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: entries
            width: drawer.width

            Loader {
                width: entries.width
                active: drawerModel.multiAccount
                visible: active
                sourceComponent: Component { Accounts { viewModel: drawerModel } }
            }
            Item { width: 1; height: 12 }
            AppDrawerMenuItem {
                objectName: "drawerProfile"
                title: Texts.main_menu_profile
                iconCodePoint: 0xE95D
                onTapped: drawer.openRoute("settings_screen")
            }
            AppDrawerMenuItem {
                objectName: "drawerContacts"
                title: Texts.main_menu_contacts
                iconCodePoint: 0xE90C
                onTapped: drawer.openRoute("contacts_screen")
            }
            AppDrawerMenuItem {
                objectName: "drawerCreateGroup"
                title: Texts.main_menu_create_group
                iconCodePoint: 0xE93C
                onTapped: drawer.openRoute("creating_group_screen")
            }
            Item { width: 1; height: 24 }
            Rectangle { width: entries.width; height: 1; color: Theme.colors.slot145 }
            Item { width: 1; height: 24 }
            AppDrawerMenuItem {
                objectName: "drawerBrowser"
                visible: drawerModel.browserVisible
                title: Texts.main_menu_browser
                iconCodePoint: 0xE933
                onTapped: drawer.openRoute("browser_screen")
            }
            AppDrawerMenuItem {
                objectName: "drawerSecurity"
                title: Texts.main_menu_encryption
                iconCodePoint: 0xE923
                onTapped: drawer.openRoute("secure_screen")
            }
            AppDrawerMenuItem {
                objectName: "drawerLogout"
                title: Texts.main_menu_logout
                iconCodePoint: 0xE944
                onTapped: drawer.logout()
            }
        }
    }

    Ui.InkResponse {
        objectName: "drawerClose"
        anchors.top: drawer.top
        anchors.right: drawer.right
        anchors.topMargin: 4
        anchors.rightMargin: 4
        width: 40
        height: 40
        circular: true
        accessibleName: Texts.close
        onTapped: drawer.closeDrawer()
        QueltIcon {
            anchors.centerIn: parent
            family: "QueltIcons24"
            codePoint: 0xE878
            color: Theme.colors.slot119
        }
    }

    function closeDrawer() {
        if (drawer.scaffold && drawer.scaffold.isMounted)
            drawer.scaffold.close()
    }

    // Closes the drawer first, then opens the screen on the scope's facade.
    function openRoute(name) {
        const navigator = AppNavigation.of(drawer)
        if (drawer.scaffold && drawer.scaffold.closeThenOpen) {
            drawer.scaffold.closeThenOpen(navigator, name)
            return
        }
        drawer.closeDrawer()
        if (navigator)
            navigator.pushNamed(name)
    }

    function logout() {
        if (!drawerModel.beginLogout())
            return
        const route = Popups.showAlertBottom(drawer, logoutAlert, { cancelTitle: Texts.cancel })
        if (!route) {
            drawerModel.finishLogout(false, true)
            return
        }
        // The view model goes with the drawer: a drawer closed meanwhile
        // leaves nothing to do.
        const model = drawerModel
        route.then(answer => {
            if (model)
                model.finishLogout(answer === true, true)
        })
    }

    Component {
        id: logoutAlert
        LogoutAlert {}
    }
}
