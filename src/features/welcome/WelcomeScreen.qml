import QtQuick
import Quelt.Core.Theme
import Quelt.Core.Localization
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The first signed-out page: pick a preset, a recent server or any server
// found by its address, then sign up or sign in there.
Rectangle {
    id: root
    objectName: "welcomeScreen"

    // A WelcomeViewModel.
    property QtObject viewModel: null
    readonly property real contentWidth: Math.min(336, width - 32)

    color: Theme.colors.bgPage

    // The results of a search, in the order they show; Enter in the search
    // field picks the highlighted one (Up and Down move the highlight).
    readonly property var results: viewModel && viewModel.searchResultsCount > 0
                                   ? viewModel.servers.concat(viewModel.remoteServers) : []
    property int highlighted: 0
    onResultsChanged: highlighted = 0
    readonly property int shownHighlight: search.hasFocus && results.length > 0 ? highlighted : -1

    function pickHighlighted() {
        if (results.length > 0 && highlighted < results.length)
            pressServer(results[highlighted])
    }

    function pressServer(server) {
        if (viewModel.isInformationOnly(server)) {
            showServer(server, null, null)
            return
        }
        showServer(server,
                   function () { root.openSign("signup_screen", server) },
                   function () { root.openSign("login", server) })
    }

    function showServer(server, onSignUp, onSignIn) {
        return Popups.pushPopup(root, serverModal, {
            properties: { server: server, onSignUp: onSignUp, onSignIn: onSignIn }
        })
    }

    // Replaces the server card by a sign-in or sign-up page for the server.
    function openSign(routeName, server) {
        const popupNavigator = Popups.appNavigator(root)
        if (popupNavigator)
            popupNavigator.pop()
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pushNamed(routeName, { server: server.record })
    }

    Component {
        id: serverModal
        WelcomeServerModal { }
    }

    // App bar: transparent; cancel of an account addition on the left, the
    // language switch on the right. First in the tree, so Tab meets it before
    // the page below, as the eye does; drawn over the scrolled page.
    Item {
        id: appBar
        width: parent.width
        height: 56
        z: 1
        Kit.InkResponse {
            objectName: "welcomeCancelAdd"
            visible: root.viewModel && root.viewModel.temporaryActive
            x: 8
            width: 48
            height: 48
            circular: true
            accessibleName: Texts.cancel
            anchors.verticalCenter: parent.verticalCenter
            onTapped: root.viewModel.cancelAddAccount()
            QueltIcon {
                anchors.centerIn: parent
                family: "AppIcons24"
                codePoint: 59664
                size: 24
                color: Theme.appBarIcon
            }
        }
        Kit.InkResponse {
            objectName: "welcomeLanguageButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: languageRow.implicitWidth + 16
            height: 48
            radius: 12
            // A plain row: no hover or press colour, only the focus ring.
            hoverColor: "transparent"
            splashColor: "transparent"
            accessibleName: AppLocalize.currentLocaleTitle
            onTapped: languagePopup.active = true
            Row {
                id: languageRow
                anchors.centerIn: parent
                height: 48
                spacing: 8
                QueltIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    family: "AppIcons24"
                    codePoint: 59699
                    size: 24
                    color: Theme.appBarIcon
                }
                Text {
                    objectName: "welcomeLanguageTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppLocalize.currentLocaleTitle
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
            }
        }
    }

    // What Tab focuses inside the scrolled page comes into view.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.window ? root.Window.window.activeFocusItem : null
            if (item && root.visible)
                root.scrollIntoView(item)
        }
    }
    function scrollIntoView(item) {
        for (let up = item; up; up = up.parent) {
            if (up === column) {
                const top = item.mapToItem(column, 0, 0).y
                const bottom = top + item.height
                const visibleTop = scroll.contentY + appBar.height
                if (top < visibleTop)
                    scroll.contentY = Math.max(0, top - appBar.height)
                else if (bottom > scroll.contentY + scroll.height)
                    scroll.contentY = Math.min(Math.max(0, scroll.contentHeight - scroll.height),
                                               bottom - scroll.height)
                return
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "welcomeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: scroll.width

            Item { width: 1; height: 64 } // under the app bar

            // Header
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                Kit.AppLogo { anchors.horizontalCenter: parent.horizontalCenter }
                Item { width: 1; height: 32 }
                Text {
                    objectName: "welcomeTitle"
                    width: parent.width
                    text: Texts.welcome_title
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: Theme.texts.headlineLarge.font
                    color: Theme.texts.headlineLarge.color
                }
                Item { width: 1; height: 12 }
                Text {
                    width: parent.width
                    text: Texts.welcome_description
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot131
                }
                Item { width: 1; height: 16 }
            }

            // The account about to sign in kept data here that could not be
            // opened, or the server ended its session: say so before
            // anything else is chosen.
            Item {
                objectName: "welcomeLocalDataNotice"
                readonly property int notice: root.viewModel ? root.viewModel.localDataNotice : 0
                readonly property string text: notice === 1 ? Texts.local_data_cannot_open
                                             : notice === 2 ? Texts.local_data_damaged
                                             : notice === 3 ? Texts.local_data_key_or_damaged
                                             : notice === 4 ? Texts.session_ended_elsewhere : ""
                visible: notice !== 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                height: visible ? noticeBox.height + 16 : 0
                Rectangle {
                    id: noticeBox
                    width: parent.width
                    height: noticeText.implicitHeight + 24
                    radius: 12
                    color: Theme.colors.bgInputFilled3
                    border.width: 1
                    border.color: Theme.colors.strokeInputError
                    Text {
                        id: noticeText
                        objectName: "welcomeLocalDataNoticeText"
                        x: 16
                        y: 12
                        width: parent.width - 32
                        text: parent.parent.text
                        wrapMode: Text.Wrap
                        font: Theme.texts.bodyLarge.font
                        color: Theme.texts.bodyLarge.color
                    }
                }
            }

            Kit.SearchTextField {
                id: search
                objectName: "welcomeSearch"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                background: Theme.colors.bgInputFilled3
                hintText: " "
                onChanged: value => root.viewModel.setSearchText(value)
                onClear: root.viewModel.setSearchText("")
                onSubmit: root.pickHighlighted()
                Keys.onDownPressed: root.highlighted = Math.min(root.highlighted + 1, Math.max(0, root.results.length - 1))
                Keys.onUpPressed: root.highlighted = Math.max(root.highlighted - 1, 0)
            }
            Item { width: 1; height: 16 }

            // Recent servers
            Column {
                objectName: "welcomeRecent"
                visible: root.viewModel && root.viewModel.recentServers.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                Text {
                    text: Texts.recent
                    font: Theme.texts.bodySmall.font
                    color: Theme.colors.slot131
                }
                Item { width: 1; height: 12 }
                ListView {
                    width: parent.width
                    height: 69
                    orientation: ListView.Horizontal
                    clip: true
                    model: root.viewModel ? root.viewModel.recentServers : []
                    delegate: WelcomeServersRecentItem {
                        server: modelData
                        onTapped: root.pressServer(modelData)
                    }
                }
                Item { width: 1; height: 16 }
                Kit.AppListDivider { width: parent.width }
            }

            Text {
                objectName: "welcomeServersTitle"
                visible: root.viewModel && !root.viewModel.notFound && !root.viewModel.loading
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                topPadding: 16
                bottomPadding: 8
                text: root.viewModel && root.viewModel.searchResultsCount >= 0
                      ? Texts.tr.welcome_servers_title_search_result(root.viewModel.searchResultsCount)
                      : Texts.welcome_servers_title
                font: Theme.texts.titleSmall.font
                color: Theme.texts.titleSmall.color
            }

            Repeater {
                objectName: "welcomeServers"
                model: root.viewModel ? root.viewModel.servers : []
                delegate: WelcomeServersListItem {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: root.contentWidth
                    server: modelData
                    highlighted: root.shownHighlight === index
                    onTapped: root.pressServer(modelData)
                }
            }
            Repeater {
                objectName: "welcomeRemoteServers"
                model: root.viewModel ? root.viewModel.remoteServers : []
                delegate: WelcomeServersListItem {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: root.contentWidth
                    server: modelData
                    highlighted: root.shownHighlight === index + (root.viewModel ? root.viewModel.servers.length : 0)
                    onTapped: root.pressServer(modelData)
                }
            }

            Column {
                objectName: "welcomeNotFound"
                visible: root.viewModel && root.viewModel.notFound
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.contentWidth
                topPadding: 48
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/qt/qml/Quelt/Features/Welcome/assets/images/quelt/sad.svg"
                    sourceSize: Qt.size(54, 36)
                }
                Item { width: 1; height: 16 }
                Text {
                    objectName: "welcomeNotFoundText"
                    width: parent.width
                    readonly property string failure: root.viewModel ? root.viewModel.failure : ""
                    text: failure === "noSuchHost" ? Texts.server_lookup_no_such_host
                        : failure === "refused" ? Texts.server_lookup_refused
                        : failure === "timedOut" ? Texts.server_lookup_timed_out
                        : failure === "notMatrix" ? Texts.tr.server_lookup_not_matrix(root.viewModel.failureAnswer)
                        : failure === "tls" ? Texts.server_lookup_tls
                        : Texts.not_found
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
            }

            SliverListShimmer {
                objectName: "welcomeShimmer"
                visible: root.viewModel && root.viewModel.loading
                width: parent.width
                height: visible ? implicitHeight + 3 * 73 : 0
                maxWidth: 336
            }
        }
    }

    Loader {
        id: languagePopup
        anchors.fill: parent
        active: false
        sourceComponent: WelcomeScreenLanguagePopup {
            onClosed: languagePopup.active = false
        }
    }
}
