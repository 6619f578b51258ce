import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme

// An action row: leading icon (glyph or SVG), a one-line title, then an
// optional trailing view and counter. Without `onPressedAction` the row is
// inert and shows the plain cursor.
Item {
    id: root
    objectName: "propertyActionItem"

    property string title
    property int icon: 0
    property string iconFamily: "AppIcons24"
    property url svgIconPath
    property bool tintSvgIcon: false
    property bool compact: false
    property var onPressedAction: null
    property var counter: undefined
    property Component trailing: null
    // Accepted for other layouts; no effect on the desktop.
    property bool isMobile: false

    readonly property bool hasIcon: icon !== 0 || svgIconPath.toString().length > 0
    readonly property real gap: compact ? 14 : (hasIcon ? 20 : 0)
    readonly property real padLeft: compact ? 14 : 20
    readonly property real padRight: 20

    implicitHeight: Math.max(titleText.implicitHeight, 24) + 32

    MouseArea {
        objectName: "propertyActionArea"
        anchors.fill: parent
        cursorShape: typeof root.onPressedAction === "function" ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (typeof root.onPressedAction === "function") root.onPressedAction()
    }
    Row {
        x: root.padLeft
        width: root.width - root.padLeft - root.padRight
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        QueltIcon {
            visible: root.icon !== 0
            family: root.iconFamily
            codePoint: root.icon
            size: 24
            color: Theme.colors.slot115
            anchors.verticalCenter: parent.verticalCenter
        }
        Image {
            id: svg
            visible: root.icon === 0 && root.svgIconPath.toString().length > 0
            source: visible ? root.svgIconPath : ""
            sourceSize: Qt.size(24, 24)
            anchors.verticalCenter: parent.verticalCenter
            // The software renderer (no GPU) draws no colour overlay: the
            // icon keeps its own colours there rather than vanishing.
            layer.enabled: root.tintSvgIcon && visible && GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: ColorOverlay { color: Theme.colors.slot115 }
        }
        Item { width: root.gap; height: 1 }
        Text {
            id: titleText
            objectName: "propertyActionTitle"
            width: parent.width - x - (trailingLoader.active ? trailingLoader.width + 8 : 0)
                   - (root.counter !== undefined ? counterText.implicitWidth + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
        }
        Item { width: trailingLoader.active ? 8 : 0; height: 1 }
        Loader {
            id: trailingLoader
            active: root.trailing !== null
            sourceComponent: root.trailing
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: root.counter !== undefined ? 8 : 0; height: 1 }
        Text {
            id: counterText
            visible: root.counter !== undefined
            text: root.counter !== undefined ? String(root.counter) : ""
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
