import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Contacts

// "contacts_screen": the people of the user's direct chats in letter
// groups, searched together with the homeserver's user directory. A person
// with a chat opens it; anyone else opens their user page.
Rectangle {
    id: page
    objectName: "contactsScreen"
    color: Theme.colors.bgPage

    property var routeArguments: ({})
    readonly property alias vm: model

    ContactsScreenWidgetModel {
        id: model
        onGoHomeRequested: {
            const facade = AppNavigation.of(page)
            if (facade)
                facade.goHome()
        }
        onOpenUserRequested: userId => {
            const facade = AppNavigation.of(page)
            if (facade)
                facade.pushNamed("room_user_screen", { userId: userId })
        }
        onErrorRaised: text => Popups.showWarningAlert(page, { title: text, description: "" })
    }
    Component.onDestruction: model.dispose()

    // A tap anywhere drops the keyboard focus.
    TapHandler { onTapped: page.forceActiveFocus() }

    Item {
        id: bar
        objectName: "contactsAppBar"
        width: parent.width
        height: 56
        Ui.AppBarBackButton {
            objectName: "contactsBack"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            onPressed: {
                const facade = AppNavigation.of(page)
                if (facade)
                    facade.pop()
            }
        }
        Text {
            anchors.centerIn: parent
            text: Texts.main_menu_contacts
            textFormat: Text.PlainText
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
        }
    }

    Ui.SearchTextField {
        id: field
        objectName: "contactsSearch"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; leftMargin: 16; rightMargin: 16 }
        isShowCloseOnActive: true
        hasCloseAction: true
        onChanged: text => model.changeText(text)
        onClear: model.changeText("")
        onSubmit: text => model.searchSubmit()
        onClose: {
            field.text = ""
            model.changeText("")
            page.forceActiveFocus()
            model.pressClose()
        }
    }

    Item {
        id: area
        anchors { left: parent.left; right: parent.right; top: field.bottom; topMargin: 8; bottom: parent.bottom }

        Ui.CircularProgress {
            objectName: "contactsLoading"
            anchors.centerIn: parent
            visible: model.loading
            size: 40
            color: Theme.colors.slot32
        }

        Flickable {
            objectName: "contactsEmpty"
            anchors.fill: parent
            visible: !model.loading && model.items.length === 0
            contentHeight: emptyColumn.implicitHeight + 48
            clip: true
            Column {
                id: emptyColumn
                y: 24
                width: parent.width
                spacing: 16
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "sad.svg"
                    sourceSize: Qt.size(120, 120)
                }
                Text {
                    objectName: "contactsInitEmpty"
                    visible: field.text.length === 0 && model.initEmptyData
                    width: parent.width - 48
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Texts.contacts_init_empty
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
                Ui.EmptySearchText {
                    objectName: "contactsNoResults"
                    visible: !(field.text.length === 0 && model.initEmptyData)
                    width: parent.width - 48
                    anchors.horizontalCenter: parent.horizontalCenter
                    query: field.text
                }
            }
        }

        ListView {
            id: list
            objectName: "contactsList"
            anchors.fill: parent
            visible: !model.loading && model.items.length > 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.vm.items
            delegate: Loader {
                required property var modelData
                width: ListView.view.width
                sourceComponent: modelData.kind === "letter" ? letterRow : userRow
                onLoaded: item.entry = modelData
            }
        }
    }

    Component {
        id: letterRow
        Ui.SectionTitle {
            property var entry: ({})
            objectName: "contactsLetter_" + entry.letter
            title: entry.letter || ""
        }
    }

    Component {
        id: userRow
        Item {
            id: row
            property var entry: ({})
            objectName: "contact_" + (entry.userId || "")
            height: 64
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: model.pressUser(row.entry.userId) }
            Ui.ChatItemAvatar {
                id: avatar
                anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                url: row.entry.avatarUrl || ""
                name: row.entry.displayName || ""
                colorKey: row.entry.userId || ""
                isAuthorized: true
            }
            Column {
                id: texts
                anchors { left: avatar.right; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "contactName"
                    width: parent.width
                    text: row.entry.displayName || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.texts.titleMedium.font
                    color: Theme.colors.slot129
                }
                Text {
                    objectName: "contactUserId"
                    width: parent.width
                    text: row.entry.userId || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.texts.bodySmall.font
                    color: Theme.colors.slot131
                }
            }
            Rectangle {
                visible: !row.entry.isLastInGroup
                anchors { left: texts.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: Theme.colors.slot145
            }
        }
    }
}
