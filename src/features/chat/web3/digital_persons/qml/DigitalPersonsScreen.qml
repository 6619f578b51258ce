import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.ItemRoom
import Quelt.Features.Chat.Web3

// "digital_persons_screen": the AI assistants the homeserver recommends,
// those with a chat first (as their chat rows, with Mute and Delete), then
// the others by title and logo. A tap opens the assistant's chat in the
// chats pane and closes the list; without a wallet account it asks to
// connect one.
Item {
    id: screen
    objectName: "digitalPersonsScreen"

    readonly property alias persons: personsModel
    // The open deletion confirmation, if any.
    property var confirmation: null

    DigitalPersonsModel {
        id: personsModel
        onWalletNeeded: Popups.showAlertBottom(screen, noWallet, {})
        onNavigated: {
            const facade = AppNavigation.of(screen)
            if (facade)
                facade.pop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgPage
    }

    ListView {
        id: list
        objectName: "digitalPersonsList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: personsModel
        delegate: ChatRoomItem {
            id: row
            required property var model
            required property int index
            objectName: model.key
            width: ListView.view.width
            roomId: model.roomId
            name: model.name
            avatarUrl: model.avatarUrl
            avatarAuthorized: model.isLocal
            author: model.author
            message: model.message
            status: model.status
            time: model.time
            unreadText: model.unreadText
            isMuted: model.isMuted
            hasActions: model.isLocal
            onTapped: personsModel.open(row.index)
            onMuteRequested: personsModel.toggleMute(row.index)
            onDeleteRequested: screen.askToDelete(row.roomId, row.name, row.model.isDirect, row.avatarUrl)
        }
    }

    CircularProgress {
        objectName: "digitalPersonsLoading"
        anchors.centerIn: list
        visible: personsModel.loading
        size: 40
        color: Theme.colors.slot32
    }

    DigitalPersonsAppBar {
        id: bar
        width: screen.width
        title: Texts.main_menu_digital_persons
        scrolledUnder: list.contentY > list.originY
        onBackPressed: {
            const facade = AppNavigation.of(screen)
            if (facade)
                facade.pop()
        }
    }

    function askToDelete(roomId, name, isDirect, avatarUrl) {
        screen.forceActiveFocus()
        screen.confirmation = Popups.showAlertBottom(screen, confirmationBody, {
            popup: true, cancelTitle: Texts.cancel,
            childProperties: { name: name, isDirect: isDirect, avatarUrl: avatarUrl,
                               onConfirm: () => screen.confirmDelete(roomId) }
        })
    }

    function confirmDelete(roomId) {
        if (personsModel.leave(roomId)) {
            const facade = AppNavigation.of(screen)
            if (facade && facade.maybePopChats)
                facade.maybePopChats()
        }
        const navigator = Popups.appNavigator(screen)
        if (screen.confirmation && navigator)
            navigator.removeRoute(screen.confirmation)
        screen.confirmation = null
    }

    Component {
        id: confirmationBody
        LeaveRoomAttention {
            objectName: "leaveConfirmation"
            property var onConfirm: null
            onConfirmed: if (onConfirm) onConfirm()
        }
    }

    Component {
        id: noWallet
        AlertNoWallet {}
    }
}
