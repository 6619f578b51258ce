import QtQuick
import Quelt.Core.Theme

// A round icon button of the composer row; inactive buttons ignore taps
// unless `alwaysClickable` (the send button reacts in any state).
Item {
    id: button

    property string glyph
    property bool active: true
    property bool alwaysClickable: false
    signal clicked()

    width: 40
    height: 40

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.colors.slot5
        visible: hover.hovered && button.active
    }
    Text {
        anchors.centerIn: parent
        text: button.glyph
        font.pixelSize: 20
        color: button.active ? Theme.colors.slot119 : Theme.colors.slot131
    }
    HoverHandler {
        id: hover
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        onTapped: {
            if (button.active || button.alwaysClickable)
                button.clicked()
        }
    }
}
