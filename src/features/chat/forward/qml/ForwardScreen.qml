import QtQuick
import QtQuick as QQ
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Features.Chat.Composer
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Texts
import Quelt.Features.Chat.Forward

// The "forward_screen" route: "Send to" for the route's message. A click on
// a chat forwards there and opens it; the header's action switches to the
// selection mode, where ticked chats get the message and a comment.
DesktopPopup {
    id: screen
    objectName: "forwardScreen"

    property var routeArguments: ({})
    readonly property var viewModel: host.viewModel
    readonly property bool editMode: viewModel ? viewModel.editMode : false

    implicitWidth: 420
    implicitHeight: 640
    title: Texts.send_to
    showClose: true
    actions: editMode ? [] : [{ objectName: "forwardSelectAction", icon: 0xE901, onPressed: () => { if (screen.viewModel) screen.viewModel.toggleEditMode() } }]

    ForwardScreenHost {
        id: host
        onCloseRequested: screen.close()
    }

    Connections {
        target: screen.viewModel
        function onForwarded(names, failed) {
            // The popup closes right after: the snack bar goes to the
            // window's messenger, the outermost one above the popup.
            let messenger = null
            for (let item = screen; item; item = item.parent) {
                if (item.scaffoldMessenger)
                    messenger = item.scaffoldMessenger
                else if (item.isSnackBarHost === true)
                    messenger = item
            }
            if (messenger && names.length > 0)
                messenger.show(Popups._appSnackBar, { text: Texts.forwarded_success + names.join(", "), margin: null }, 3000)
        }
    }

    body: Component {
        Item {
            implicitHeight: 520
            SearchTextField {
                id: search
                objectName: "forwardSearchField"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                onChanged: text => { if (screen.viewModel) screen.viewModel.search(text) }
            }
            // The disk had no room to keep the forward until it is sent:
            // nothing of it shows as pending, and the popup says why.
            Rectangle {
                id: notKept
                objectName: "forwardNotKept"
                readonly property string reason: screen.viewModel ? screen.viewModel.notKeptText : ""
                visible: reason.length > 0
                anchors { left: parent.left; right: parent.right; top: search.bottom; topMargin: visible ? 12 : 0 }
                height: visible ? notKeptLabel.implicitHeight + 24 : 0
                radius: 12
                color: Theme.colors.slot0
                border.color: Theme.colors.slot131
                Text {
                    id: notKeptLabel
                    objectName: "forwardNotKeptText"
                    anchors.centerIn: parent
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: notKept.reason
                    color: Theme.texts.bodyLarge.color
                }
            }
            ListView {
                id: list
                objectName: "forwardList"
                anchors { left: parent.left; right: parent.right; top: notKept.bottom; topMargin: 20; bottom: parent.bottom }
                bottomMargin: screen.editMode ? 120 : 0
                clip: true
                model: screen.viewModel
                delegate: Rectangle {
                    id: row
                    objectName: (screen.editMode ? "selectable_" : "contact_") + model.roomId
                    width: ListView.view.width
                    height: 56
                    color: hover.hovered ? Qt.darker(Theme.colors.slot22, 1.06) : Theme.colors.slot22
                    radius: (index === 0 || index === list.count - 1) ? 16 : 0
                    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: screen.viewModel.clickContact(model.roomId) }
                    Row {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        spacing: 8
                        ChatItemAvatar {
                            size: 32
                            url: model.avatarUrl || ""
                            name: model.name
                            isAuthorized: true
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: row.width - 120
                            elide: Text.ElideRight
                            text: model.name
                            textFormat: Text.PlainText
                            color: Theme.colors.slot129
                            font: Theme.texts.titleMedium.font
                        }
                    }
                    AppCheckboxDesktop {
                        objectName: "forwardCheck_" + model.roomId
                        visible: screen.editMode
                        value: model.isChecked
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    }
                }
            }
            // The composer of the selection mode; it slides in once a chat is ticked.
            Item {
                id: composerSlot
                objectName: "forwardComposer"
                readonly property bool shown: screen.editMode && screen.viewModel !== null && screen.viewModel.selectedCount > 0
                visible: shown
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: composerLoader.item ? composerLoader.item.implicitHeight + 16 : 0
                MessageInputWidgetWrapper {
                    id: inputHost
                    environment: inputEnvironment.viewModel
                    controller: host.composer
                }
                ViewModelProvider { id: inputEnvironment; name: "message_input_environment" }
                QQ.Loader {
                    id: composerLoader
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                    active: inputHost.widgetModel !== null
                    sourceComponent: MessageInput { viewModel: inputHost.widgetModel }
                    transform: Translate {
                        y: composerSlot.shown ? 0 : composerSlot.height
                        Behavior on y { NumberAnimation { duration: 100; easing.type: Easing.InQuad } }
                    }
                }
            }
        }
    }

    function close() {
        if (viewModel)
            viewModel.closed()
        const facade = AppNavigation.of(screen)
        if (facade) {
            facade.pop()
            return
        }
        const navigator = Nav.Navigation.of(screen)
        if (navigator)
            navigator.pop()
    }

    function start() {
        if (host.viewModel)
            return
        let args = routeArguments && routeArguments.eventId !== undefined ? routeArguments : null
        if (!args) {
            const route = Nav.Navigation.routeOf(screen)
            args = route && route.arguments ? route.arguments : ({})
        }
        host.open(String(args.roomId || ""), String(args.eventId || ""))
    }

    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
    Component.onDestruction: if (viewModel) viewModel.closed()
}
