import QtQuick
import Quelt.Ui.PopupsCore
import QtQuick.Layouts
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Navigation as Nav
import Quelt.Ui

// The 48 px app bar of a page inside a popup: the back arrow goes back one
// inner page; the close button (only in a window wider than 740 px) closes
// the whole popup.
Rectangle {
    id: root
    objectName: "desktopPopupInnerAppBar"

    property string title
    property bool showBack: false
    // Replaces going back one page when set.
    property var backAction: null
    // The back arrow's name, for finding it; the kit's own name otherwise.
    property string backName: ""
    property var barColor: undefined

    readonly property bool wide: PopupGeometry.isWide(Window.width)
    readonly property Navigator nearest: Nav.Navigation.of(root)
    readonly property bool canGoBack: showBack || (nearest !== null && nearest.depth > 1)

    implicitHeight: 48
    color: barColor !== undefined ? barColor : Theme.colors.slot18

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Item {
            Layout.preferredWidth: 48
            Layout.fillHeight: true
            InkResponse {
                objectName: root.backName.length > 0 ? root.backName : "innerBack"
                visible: root.canGoBack
                anchors.fill: parent
                circular: true
                onTapped: {
                    if (root.backAction) { root.backAction(); return }
                    const n = Nav.Navigation.of(root); if (n) n.pop()
                }
                QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 0xE86D; size: 24; color: Theme.colors.slot115 }
            }
        }
        Text {
            objectName: "innerTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: root.showBack ? Text.AlignHCenter : Text.AlignLeft
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
        }
        Item {
            Layout.preferredWidth: 48
            Layout.fillHeight: true
            InkResponse {
                id: closeInk
                objectName: "innerClose"
                visible: root.wide
                anchors.fill: parent
                circular: true
                onTapped: { const n = Nav.Navigation.rootOf(root); if (n) n.pop() }
                QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 0xE878; size: 24; color: Theme.colors.slot115 }
            }
        }
    }
}
