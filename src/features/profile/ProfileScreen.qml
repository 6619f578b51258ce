import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Profile

// The profile's first page: the popup frame titled "Profile" with its close
// control, the header and the entries below it in one scrolling column.
DesktopPopup {
    id: popup
    objectName: "profileScreen"

    property ProfileViewModel vm: null
    // The route page that runs the flows (Profile).
    property Item host: null

    title: Texts.main_menu_profile
    showClose: true

    Flickable {
        id: scroller
        objectName: "profileScroll"
        width: popup.width - popup.padLeft - popup.padRight
        height: popup.height - popup.padTop - popup.padBottom
        contentHeight: content.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: scroller.width
            spacing: 16
            ProfileAppBar {
                width: parent.width
                vm: popup.vm
                host: popup.host
            }
            ProfileBody {
                width: parent.width
                vm: popup.vm
                host: popup.host
            }
        }
    }
}
