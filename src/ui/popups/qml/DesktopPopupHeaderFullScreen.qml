import QtQuick
import QtQuick.Layouts
import Quelt.Core.Theme
import Quelt.Navigation as Nav

// The header of a popup that covers the window: a leading back arrow (which
// calls onBack, or closes the popup), the optional title, the actions.
Item {
    id: root
    objectName: "desktopPopupHeaderFullScreen"

    property string title
    property bool hasTitle: false
    property var actions: []
    property var backAction: null
    property string backName: ""
    property bool centerTitle: false
    property bool showClose: false
    property real headerHeight: 48
    property var headerPadding: null

    implicitHeight: headerHeight + (headerPadding ? (headerPadding.top || 0) + (headerPadding.bottom || 0) : 0)
    height: implicitHeight

    RowLayout {
        x: root.headerPadding ? (root.headerPadding.left || 0) : 0
        y: root.headerPadding ? (root.headerPadding.top || 0) : 0
        width: root.width - x - (root.headerPadding ? (root.headerPadding.right || 0) : 0)
        height: root.headerHeight
        spacing: 0

        DesktopPopupHeaderAction {
            id: back
            objectName: root.backName.length > 0 ? root.backName : "popupFullScreenBack"
            visible: root.showClose
            action: ({ icon: 0xE86D, onPressed: () => {
                if (typeof root.backAction === "function") {
                    root.backAction()
                } else {
                    Popups.closeFrom(back)
                }
            } })
        }
        Text {
            objectName: "popupTitle"
            Layout.fillWidth: true
            visible: root.hasTitle
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: root.centerTitle ? Text.AlignHCenter : Text.AlignLeft
            font: Theme.texts.headlineMedium.font
            color: Theme.texts.headlineMedium.color
        }
        Item { Layout.fillWidth: true; visible: !root.hasTitle }
        Repeater {
            model: root.actions || []
            DesktopPopupHeaderAction { action: modelData; objectName: modelData.objectName || "" }
        }
    }
}
