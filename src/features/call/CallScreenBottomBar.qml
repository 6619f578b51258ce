import QtQuick

// The call screen's bottom bar: the buttons side by side, centred; with
// `blurred`, over a full-width band that blurs what lies behind it under a
// dark tint. `hidden` (0..1) slides it down by its own height.
Item {
    id: root
    objectName: "callScreenBottomBar"

    property list<Item> buttons
    property real hidden: 0
    property bool blurred: false
    // The window's bottom system inset; none on the desktop.
    property real bottomInset: 0
    // What the blurred band shows through.
    property Item blurSource: null

    height: row.implicitHeight + bottomInset + 12
    transform: Translate { y: root.height * root.hidden }

    Loader {
        objectName: "callScreenBottomBlur"
        anchors.fill: parent
        active: root.blurred
        sourceComponent: CallBlurBand { source: root.blurSource; band: root }
    }
    Row {
        id: row
        objectName: "callScreenButtons"
        anchors.horizontalCenter: parent.horizontalCenter
        children: root.buttons
    }
}
