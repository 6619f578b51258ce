import QtQuick
import Quelt.Core.Theme

// What the screen shows for the active tab while no web view is set in its
// tab view slot: the tab's address.
Rectangle {
    id: root
    objectName: "browserTabStandIn"

    // The properties every tab view takes.
    property var tab: ({})
    property QtObject host: null
    property var onAppLink: null
    property var onBasicAuth: null

    color: Theme.colors.bgPage
    Text {
        objectName: "browserTabStandInAddress"
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WrapAnywhere
        textFormat: Text.PlainText
        text: root.tab && root.tab.url ? root.tab.url : ""
        font: Theme.texts.bodyMedium.font
        color: Theme.texts.bodyMedium.color
    }
}
