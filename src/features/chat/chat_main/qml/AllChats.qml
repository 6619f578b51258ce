import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.ItemRoom
import Quelt.Features.Chat.Recommendations

// The chat list, and on servers with the blockchain extension the tabs
// above it: Chats and Explore. A change of tab slides the new content in
// (from the right when moving to a later tab, else from the left) in 300 ms.
Item {
    id: root

    // Null without the extension: no tabs.
    property var tabs: null
    property alias list: chatsList
    // The strip of a live call, between the tabs and the list; given by the
    // signed-in scope, which knows the calls. Takes no space without a call.
    property Component callStrip: null

    readonly property bool hasTabs: tabs !== null
    // Where the last change of tab brought its content in from: 1 from the
    // right, -1 from the left.
    readonly property real slideDirection: slide.direction
    readonly property int currentTab: hasTabs ? tabs.currentTab : 0

    objectName: "allChats"

    ChatMainTabs {
        id: tabBar
        objectName: "chatMainTabs"
        visible: root.hasTabs
        width: root.width
        height: visible ? implicitHeight : 0
        currentTab: root.currentTab
        chatsCount: root.hasTabs ? root.tabs.chatsCount : 0
        recommendationsCount: root.hasTabs ? root.tabs.recommendationsCount : 0
        onTabChanged: tab => root.tabs.onTabChange(tab)
    }

    Loader {
        id: strip
        objectName: "chatsCallStrip"
        y: tabBar.height
        width: root.width
        height: item ? item.height : 0
        active: root.callStrip !== null
        sourceComponent: root.callStrip
        onLoaded: item.width = Qt.binding(() => strip.width)
    }

    Item {
        id: content
        y: tabBar.height + strip.height
        width: root.width
        height: root.height - y
        clip: true

        Item {
            id: chatsPane
            objectName: "chatsTabContent"
            width: content.width
            height: content.height
            AllChatsList {
                id: chatsList
                anchors.fill: parent
            }
        }
        Item {
            id: explorePane
            objectName: "exploreTabContent"
            width: content.width
            height: content.height
            x: content.width
            visible: root.hasTabs
            Loader {
                objectName: "exploreTabLoader"
                anchors.fill: parent
                active: root.hasTabs
                sourceComponent: Recommendations {}
            }
        }
    }

    ParallelAnimation {
        id: slide
        property Item incoming: null
        property Item outgoing: null
        property real direction: 1
        NumberAnimation { target: slide.incoming; property: "x"; from: slide.direction * content.width; to: 0
                          duration: 300; easing.type: Easing.InOutCubic }
        NumberAnimation { target: slide.outgoing; property: "x"; from: 0; to: -slide.direction * content.width
                          duration: 300; easing.type: Easing.InOutCubic }
    }

    onCurrentTabChanged: {
        if (!root.hasTabs)
            return
        const incoming = root.currentTab === 0 ? chatsPane : explorePane
        const outgoing = root.currentTab === 0 ? explorePane : chatsPane
        const previous = root.tabs.previousTab
        slide.stop()
        slide.incoming = incoming
        slide.outgoing = outgoing
        slide.direction = previous >= 0 && root.currentTab > previous ? 1 : -1
        slide.start()
    }
}
