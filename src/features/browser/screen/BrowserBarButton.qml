import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// One icon button of the browser's app bar: a glyph of the 24-px icon font,
// or the drawing `view` gives.
Kit.InkResponse {
    id: root

    property int codePoint: 0
    property Component view: null
    property color iconColor: Theme.colors.slot115

    implicitWidth: 40
    implicitHeight: 40
    circular: true

    QueltIcon {
        visible: root.view === null
        anchors.centerIn: parent
        family: "AppIcons24"
        codePoint: root.codePoint
        size: 24
        color: root.iconColor
    }
    Loader {
        anchors.centerIn: parent
        sourceComponent: root.view
    }
}
