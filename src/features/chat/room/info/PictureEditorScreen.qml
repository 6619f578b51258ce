import QtQuick
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Ui.AvatarEditor
import Quelt.Features.RoomInfo

// The "picture_edit_screen" route: the current picture over the whole
// window with change and delete; it closes with its result, the photo
// (or none) or the deletion.
// Arguments: imageUrl (the picture's address on the homeserver), photo (a photo chosen earlier), roomName, title, description.
Rectangle {
    id: screen
    objectName: "pictureEditScreen"

    property var routeArguments: null
    property var args: ({})
    readonly property string imageUrl: args && args.imageUrl ? String(args.imageUrl) : ""

    color: "#000000"

    // Set by the navigator that builds the page.
    property QtObject route: null

    function argumentsOfRoute() {
        const owner = screen.route ? screen.route : Nav.Navigation.routeOf(screen)
        return owner && owner.arguments ? owner.arguments : ({})
    }

    PictureEditorScreenModel {
        id: model
        onPhotoPicked: photo => screen.crop(photo)
        onCloseRequested: result => screen.close(result)
    }

    Component.onCompleted: {
        args = routeArguments ? routeArguments : argumentsOfRoute()
        model.start(args.photo)
    }

    // Closes through the scope's facade, else the nearest navigator.
    signal closed(var result)
    function close(result) {
        screen.closeCrop()
        screen.closed(result)
        const facade = AppNavigation.of(screen)
        if (facade) {
            facade.pop(result)
            return
        }
        const navigator = Nav.Navigation.of(screen)
        if (navigator)
            navigator.pop(result)
    }

    property var cropRoute: null
    function crop(photo) {
        closeCrop()
        cropRoute = AvatarEditors.push(screen, {
            photo: photo,
            saveAction: cropped => { screen.closeCrop(); model.photoCropped(cropped) }
        })
    }
    function closeCrop() {
        const route = cropRoute
        cropRoute = null
        if (route && route.navigator)
            route.navigator.removeRoute(route)
    }

    // The system back returns the result; the page never pops by itself.
    Nav.PopGuard {
        anchors.fill: parent
        canPop: false
        onPopInvoked: (didPop, result) => {
            if (!didPop)
                screen.close(model.result())
        }
    }

    // Escape is a back request too, while this page is on top.
    EscapeShortcut {
        owner: screen
        active: screen.route !== null && screen.route.isCurrent
        onActivated: screen.close(model.result())
    }

    Image {
        id: picture
        objectName: "pictureEditImage"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        fillMode: Image.PreserveAspectFit
        height: parent.height - 120
        // The group's picture comes through the account's media provider,
        // which asks the homeserver with the session's credentials.
        source: model.hasPhoto ? model.photoUrl
                               : screen.imageUrl.length > 0 ? "image://quelt-media/" + encodeURIComponent(screen.imageUrl)
                               : ""
        sourceSize.width: 1024
    }

    // The page stays dark under a photo whatever the theme; its controls
    // are white in both themes.
    Ui.AppBarBackButton {
        objectName: "pictureEditBack"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.topMargin: 8
        color: Theme.colors.slot130
        onPressed: screen.close(model.result())
    }
    component BarAction: MouseArea {
        property int codePoint
        width: 56
        height: 56
        cursorShape: Qt.PointingHandCursor
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: parent.codePoint
            size: 24
            color: Theme.colors.slot130
        }
    }

    // Over the picture's bottom edge: change, the name, delete.
    Rectangle {
        objectName: "pictureEditBar"
        anchors.left: picture.left
        anchors.right: picture.right
        anchors.bottom: picture.bottom
        height: 56
        color: "#80000000"

        BarAction {
            id: changeButton
            objectName: "pictureEditChange"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xE922
            onClicked: model.changePhoto()
        }
        Text {
            objectName: "pictureEditName"
            anchors.left: changeButton.right
            anchors.right: deleteButton.left
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideNone
            maximumLineCount: 1
            font: Theme.texts.titleMedium.font
            color: Theme.colors.slot130
            text: model.shownName(screen.args && screen.args.roomName ? String(screen.args.roomName) : "")
        }
        BarAction {
            id: deleteButton
            objectName: "pictureEditDelete"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xE976
            onClicked: screen.askDelete()
        }
    }

    // Delete asks first, on the kit's alert sheet; the answer closes the
    // sheet, then the screen with the deletion.
    function askDelete() {
        const route = Popups.showAlertBottom(screen, deleteAlert, { childProperties: {
            title: screen.args && screen.args.title ? String(screen.args.title) : "",
            description: screen.args && screen.args.description ? String(screen.args.description) : ""
        } })
        if (route)
            route.then(answer => { if (answer === true) model.deleteConfirmed() })
    }
    Component {
        id: deleteAlert
        Column {
            id: alert
            objectName: "pictureDeleteConfirm"
            property string title
            property string description
            spacing: 16
            Text {
                objectName: "pictureDeleteTitle"
                width: alert.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.headlineSmall.font
                color: Theme.texts.headlineSmall.color
                text: alert.title
            }
            Text {
                objectName: "pictureDeleteDescription"
                width: alert.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot131
                text: alert.description
            }
            Ui.ButtonPrimaryFillAttention {
                objectName: "pictureDeleteOk"
                width: alert.width
                title: Texts.room_action_delete
                onPressed: {
                    const navigator = Nav.Navigation.of(alert)
                    if (navigator)
                        navigator.pop(true)
                }
            }
        }
    }
}
