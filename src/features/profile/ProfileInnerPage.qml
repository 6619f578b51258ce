import QtQuick
import Quelt.Ui.Popups

// A settings page inside the profile popup: its app bar with the back
// control and a scrolling column for its groups.
DesktopPopupScaffold {
    id: root

    property string title
    default property alias content: column.data
    property alias spacing: column.spacing

    appBar: Component {
        DesktopPopupInnerAppBar {
            title: root.title
            showBack: true
        }
    }

    Flickable {
        id: scroller
        width: root.width
        height: root.height - root.appBarHeight
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: 12
            y: 12
            width: scroller.width - 24
            spacing: 16
        }
    }
}
