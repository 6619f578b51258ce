import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Texts
import Quelt.Features.Chat.Search

// The search of the chats column: a query field over titled sections of
// chats, public rooms, users and blockchain domains. A tap opens the chat,
// joins the room or opens the user's page.
Item {
    id: root
    objectName: "chatsSearchView"

    // Set by the column while the search is shown.
    property bool active: false
    readonly property var provider: host.provider
    readonly property bool busy: host.busy
    // The server is still asked for the query and nothing is found yet.
    readonly property bool lookingUp: provider !== null && provider.searching && results.count === 0

    signal closeRequested()

    // Escape in the query field closes the search, as the bar's close does.
    Keys.onEscapePressed: event => {
        event.accepted = true
        root.closeRequested()
    }

    ChatsSearchHost {
        id: host
        onUserPageRequested: userId => {
            const navigator = AppNavigation.of(root)
            if (navigator)
                navigator.pushNamed("room_user_screen", { userId: userId })
        }
        onUserNotFound: Popups.showWarningAlert(root, { title: Texts.chats_search_user_not_found_error, description: "" })
    }

    onActiveChanged: {
        if (active) {
            if (!host.provider)
                host.open()
            field.text = ""
            if (host.provider)
                host.provider.clear()
            focusWhenShown = true
            takeFocus()
        }
    }
    // The search fades in: its field can take the focus only once it shows,
    // and the first letters typed must land there.
    property bool focusWhenShown: false
    onVisibleChanged: takeFocus()
    function takeFocus() {
        if (!focusWhenShown || !visible)
            return
        focusWhenShown = false
        field.forceFocus()
    }

    function sectionTitle(section) {
        switch (Number(section)) {
        case 0: return Texts.chats_search_local_title
        case 1: return Texts.chats_search_global_title
        case 2: return Texts.chats_search_derararu_title
        case 3: return Texts.chats_search_unstoppable_domain_title
        default: return Texts.chats_search_agent_title
        }
    }

    SearchTextField {
        id: field
        objectName: "chatsSearchField"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        onChanged: text => { if (host.provider) host.provider.search(text) }
    }

    ListView {
        id: results
        objectName: "chatsSearchResults"
        anchors { left: parent.left; right: parent.right; top: field.bottom; topMargin: 8; bottom: parent.bottom }
        clip: true
        model: host.provider
        visible: count > 0
        section.property: "section"
        section.delegate: Text {
            objectName: "chatsSearchSection_" + section
            width: ListView.view.width
            leftPadding: 16
            topPadding: 12
            bottomPadding: 6
            text: root.sectionTitle(section)
            font: Theme.texts.titleSmall.font
            color: Theme.colors.slot131
        }
        delegate: Item {
            objectName: model.key
            width: ListView.view.width
            height: 56
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    if (model.kind === "local_room")
                        host.openLocal(model.itemId)
                    else if (model.kind === "remote_room")
                        host.openRemoteRoom(model.itemId)
                    else
                        host.openUser(model.itemId)
                }
            }
            ChatItemAvatar {
                id: avatar
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                url: model.avatarUrl || ""
                name: model.name
                isAuthorized: true
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                Text {
                    width: parent.width
                    text: model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.texts.titleMedium.font
                    color: Theme.colors.slot129
                }
                Text {
                    width: parent.width
                    text: model.secondary
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.texts.bodySmall.font
                    color: Theme.colors.slot131
                }
            }
        }
    }

    Column {
        objectName: "chatsSearchEmpty"
        visible: host.provider !== null && results.count === 0 && !host.provider.searching
        anchors.centerIn: parent
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Qt.resolvedUrl("sad.svg")
            sourceSize: Qt.size(56, 56)
        }
        Text {
            objectName: "chatsSearchEmptyText"
            width: root.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: (field.text.length > 0 ? Texts.chats_search_no_results_prefix(field.text)
                                          : Texts.chats_search_no_results_prefix_empty_query)
                  + "\n" + Texts.chats_search_no_results_suffix
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
    }

    CircularProgress {
        objectName: "chatsSearchProgress"
        anchors.centerIn: parent
        size: 40
        visible: root.busy || root.lookingUp
    }
}
