import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav

// The history as a full page over the browser screen, reached from the
// screen's menu: no header, no "Clear all".
Rectangle {
    id: root
    objectName: "browserHistoryPage"

    property QtObject screenModel: null

    color: Theme.colors.bgPage

    BrowserHistoryView {
        anchors.fill: parent
        screenModel: root.screenModel
        onChosen: {
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
        }
    }
}
