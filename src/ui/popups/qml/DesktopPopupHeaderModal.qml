import QtQuick
import QtQuick.Layouts
import Quelt.Core.Theme
import Quelt.Navigation as Nav

// The header of a popup shown as a card: back, title, actions, close.
Item {
    id: root
    objectName: "desktopPopupHeaderModal"

    property string title
    property var actions: []
    property var backAction: null
    property string backName: ""
    property bool centerTitle: false
    property bool smallTitle: false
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
            objectName: root.backName.length > 0 ? root.backName : "popupBack"
            visible: typeof root.backAction === "function"
            action: ({ icon: 0xE86D, onPressed: () => root.backAction() })
        }
        Text {
            objectName: "popupTitle"
            Layout.fillWidth: true
            Layout.leftMargin: typeof root.backAction === "function" ? 0 : 16
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: root.centerTitle ? Text.AlignHCenter : Text.AlignLeft
            font: root.smallTitle ? Theme.texts.headlineSmall.font : Theme.texts.titleMedium.font
            color: root.smallTitle ? Theme.texts.headlineSmall.color : Theme.texts.titleMedium.color
        }
        Repeater {
            model: root.actions || []
            DesktopPopupHeaderAction { action: modelData; objectName: modelData.objectName || "" }
        }
        DesktopPopupHeaderAction {
            id: close
            objectName: "popupClose"
            visible: root.showClose
            action: ({ icon: 0xE878, onPressed: () => Popups.closeFrom(close) })
        }
    }
}
