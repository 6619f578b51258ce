import QtQuick
import Quelt.Core.Theme

// The browser's app bar, 64 px high: back (with home and refresh while a tab
// shows an address), the address bar, the history button and the close
// button that leaves the browser.
Rectangle {
    id: root
    objectName: "browserAppBar"

    property QtObject model: null
    signal leaveRequested()
    signal historyRequested(Item anchor)

    implicitHeight: 64
    color: Theme.appBarBackground

    Row {
        id: leading
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        BrowserBarButton {
            objectName: "browserBack"
            codePoint: 0xE910
            accessibleName: qsTr("Back")
            onTapped: {
                if (root.model && !root.model.barBack())
                    root.leaveRequested()
            }
        }
        BrowserBarButton {
            objectName: "browserHome"
            visible: root.model !== null && root.model.tabControls
            view: Component { BrowserHomeIcon {} }
            onTapped: root.model.home()
        }
        BrowserBarButton {
            objectName: "browserRefresh"
            visible: root.model !== null && root.model.tabControls
            codePoint: 0xE99C
            onTapped: root.model.refresh()
        }
    }

    BrowserAddressField {
        id: addressField
        objectName: "browserAddressBar"
        anchors.left: leading.right
        anchors.leftMargin: 8
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        address: root.model ? root.model.address : ""
        host: root.model ? root.model.addressHost : ""
        onSubmitted: text => { if (root.model) root.model.submitAddress(text) }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        BrowserBarButton {
            id: historyButton
            objectName: "browserHistoryButton"
            codePoint: 0xE99B
            onTapped: root.historyRequested(historyButton)
        }
        BrowserBarButton {
            objectName: "browserClose"
            codePoint: 0xE915
            onTapped: root.leaveRequested()
        }
    }
}
