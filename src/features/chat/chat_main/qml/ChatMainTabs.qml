import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The tab bar of the chats column: Chats (with the number of unread chats)
// and Explore (with a dot for new recommendations).
Item {
    id: root

    property int currentTab: 0
    property int chatsCount: 0
    property int recommendationsCount: 0

    signal tabChanged(int tab)

    implicitHeight: 44

    Row {
        anchors.fill: parent
        ChatMainTab {
            objectName: "chatMainTabChats"
            width: root.width / 2
            height: root.height
            title: Texts.chat_main_tab_chats
            selected: root.currentTab === 0
            count: root.chatsCount
            onTapped: root.tabChanged(0)
        }
        ChatMainTab {
            objectName: "chatMainTabExplore"
            width: root.width / 2
            height: root.height
            title: Texts.chat_main_tab_recommendations
            selected: root.currentTab === 1
            count: root.recommendationsCount
            countAsDot: true
            onTapped: root.tabChanged(1)
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.slot145
    }
}
