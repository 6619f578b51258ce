import QtQuick
import Quelt.Features.Browser.Screen
import Quelt.Features.Browser.Approvals

// The browser as the signed-in scope opens it: the active tab's web view and
// the approval sheets over the whole page. The tab view is named by its
// address, not by its type: a type named here is compiled with this file,
// and its import of the web engine would load the engine's libraries (about
// 20 MiB resident) with the first browser screen's compilation rather than
// with its first tab.
BrowserScreen {
    tabViewComponent: Qt.createComponent("qrc:/qt/qml/Quelt/Features/Browser/Tab/BrowserTabView.qml")
    approvalsComponent: Component { ApprovalsListenerWidget { anchors.fill: parent; z: 100 } }
}
