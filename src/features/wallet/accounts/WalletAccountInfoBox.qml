import QtQuick
import Quelt.Core.Theme

// An account's information box: the tab labels over the selected tab's
// content.
Rectangle {
    id: root
    // [{tab, count}]
    property var tabs: []
    property string selectedTab: tabs.length > 0 ? tabs[0].tab : "coins"
    default property alias content: holder.data

    implicitHeight: header.height + holder.childrenRect.height + 32
    radius: 16
    color: Theme.colors.bgPageAccentGrey

    Row {
        id: header
        x: 16
        y: 8
        spacing: 16
        height: 38
        Repeater {
            model: root.tabs
            WalletAccountBodyInfoContainerTab {
                objectName: "walletInfoTab_" + modelData.tab
                tab: modelData.tab
                count: modelData.count
                selected: modelData.tab === root.selectedTab
                MouseArea { anchors.fill: parent; onClicked: root.selectedTab = modelData.tab }
            }
        }
    }
    Item {
        id: holder
        x: 16
        y: header.y + header.height + 8
        width: root.width - 32
        height: childrenRect.height
    }
}
