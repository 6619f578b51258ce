import QtQuick
import Quelt.Core.Theme

// One button of the formatting bar: a 24-pixel glyph in a 32 by 32 box.
Rectangle {
    id: button

    property int styleType: 0
    property int codePoint: 0
    property bool isDisabled: false
    property string accessibleName

    signal tapped()

    width: 32
    height: 32
    radius: 8
    color: isDisabled ? Theme.colors.slot37 : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (!button.isDisabled) button.tapped()

    QueltIcon {
        anchors.centerIn: parent
        family: "AppIcons24"
        codePoint: button.codePoint
        size: 24
        color: button.isDisabled ? Theme.colors.slot131 : Theme.colors.slot119
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: button.isDisabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: if (!button.isDisabled) button.tapped()
    }
}
