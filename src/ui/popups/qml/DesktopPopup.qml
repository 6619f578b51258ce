import QtQuick
import Quelt.Ui.PopupsCore
import QtQuick.Window
import Quelt.Core.Theme

// The frame of a desktop popup: a header and the body on the popup
// background. Above 740 px of window width it is a card with the modal
// header; at 740 px or less it covers the window with the full-window
// header. The body is either `body` (a Component) or the items declared
// inside the popup.
Item {
    id: root
    objectName: "desktopPopup"

    property Component body: null
    default property alias bodyData: bodyHolder.data
    property string title
    property var actions: []
    property var fullScreenActions: []
    property var backAction: null
    // The name of the shown header's back control, for finding it; the
    // hidden header's keeps the kit's own name.
    property string backName: ""
    property bool centerTitle: false
    property bool smallTitle: false
    property bool showTitleInFullScreen: false
    property color backgroundColor: Theme.colors.slot18
    property bool showClose: false
    // {left, top, right, bottom}; default 12, header height, 12, 0.
    property var padding: null
    property real headerHeight: 48
    property var headerPadding: null

    readonly property bool wide: PopupGeometry.isWide(Window.width)
    readonly property real padLeft: padding ? (padding.left || 0) : 12
    readonly property real padTop: padding ? (padding.top || 0) : headerHeight
    readonly property real padRight: padding ? (padding.right || 0) : 12
    readonly property real padBottom: padding ? (padding.bottom || 0) : 0

    implicitWidth: 0
    implicitHeight: wide ? Math.max(padTop + bodyHolder.implicitHeight + padBottom, header.height) : 0

    Rectangle {
        id: surface
        objectName: "desktopPopupSurface"
        anchors.fill: parent
        color: root.backgroundColor
        radius: root.wide ? 16 : 0
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    DesktopPopupHeaderModal {
        id: header
        visible: root.wide
        width: root.width
        title: root.title
        actions: root.actions
        backAction: root.backAction
        backName: root.wide ? root.backName : ""
        centerTitle: root.centerTitle
        smallTitle: root.smallTitle
        showClose: root.showClose
        headerHeight: root.headerHeight
        headerPadding: root.headerPadding
    }
    DesktopPopupHeaderFullScreen {
        visible: !root.wide
        width: root.width
        title: root.title
        hasTitle: root.showTitleInFullScreen
        actions: root.fullScreenActions
        backAction: root.backAction
        backName: root.wide ? "" : root.backName
        centerTitle: root.centerTitle
        showClose: root.showClose
        headerHeight: root.headerHeight
        headerPadding: root.headerPadding
    }

    Item {
        id: bodyHolder
        objectName: "desktopPopupBody"
        x: root.padLeft
        y: root.padTop
        width: root.width - root.padLeft - root.padRight
        height: root.wide ? implicitHeight : root.height - root.padTop - root.padBottom
        implicitHeight: bodyLoader.active ? bodyLoader.implicitHeight : childrenRect.height

        Loader {
            id: bodyLoader
            active: root.body !== null
            sourceComponent: root.body
            width: parent.width
        }
    }
}
