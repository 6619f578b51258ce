import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation

// A modal bottom sheet: the page sits at the bottom of the window over a
// barrier that dismisses it with no result.
Route {
    opaque: false
    barrierDismissible: true
    transitionDuration: 200
    host: Component {
        Item {
            id: sheet
            objectName: "modalSheet"
            property Route route
            readonly property Item contentItem: holder
            readonly property Item page: route ? route.pageItem : null
            opacity: route ? route.animation : 1

            // Tab stays inside the popup (the kit's controls go round it); from the
            // frame itself, as it opens, Tab goes to its first control and Shift+Tab
            // to its last.
            readonly property bool tabFence: true
            Keys.onTabPressed: event => event.accepted = sheet.enterFence(true)
            Keys.onBacktabPressed: event => event.accepted = sheet.enterFence(false)
            function enterFence(forward) {
                let next = sheet
                for (let step = 0; step < 2000; ++step) {
                    next = next.nextItemInFocusChain(forward)
                    if (!next || next === sheet)
                        return false
                    for (let up = next.parent; up; up = up.parent) {
                        if (up === sheet) {
                            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                            return true
                        }
                    }
                }
                return false
            }

            Rectangle {
                objectName: "sheetBarrier"
                anchors.fill: parent
                color: Theme.colors.slot15
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onClicked: if (sheet.route && sheet.route.barrierDismissible) sheet.route.close()
                }
            }
            Item {
                id: holder
                width: Math.min(sheet.width, 640)
                height: Math.min(sheet.page ? sheet.page.implicitHeight : 0, sheet.height)
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: (1 - (sheet.route ? sheet.route.animation : 1)) * -height
                MouseArea { anchors.fill: parent; z: -1 }
            }
            EscapeShortcut {
                owner: sheet
                active: sheet.route !== null && sheet.route.isCurrent && !sheet.route.reversing
                        && sheet.route.barrierDismissible
                onActivated: sheet.route.navigator.maybePop()
            }
            Binding { target: sheet.page; property: "width"; value: holder.width; when: sheet.page !== null }
            Binding { target: sheet.page; property: "height"; value: holder.height; when: sheet.page !== null }
        }
    }
}
