import QtQuick
import Quelt.Core.Theme

// One row of a context menu: the title at the left, the icon at the right.
// A left click calls the entry's onPressed (the caller closes the menu); a
// right click asks the menu to close.
Item {
    id: root
    objectName: data_.objectName ? data_.objectName : "contextMenuItem"

    // {title, onPressed, attention, icon (code point), iconFamily,
    // objectName (optional, for finding the entry)}
    property var data_: ({})
    signal hideRequested()

    implicitHeight: 44
    implicitWidth: 12 + title.implicitWidth + 32 + 24 + 12

    Text {
        id: title
        x: 12
        width: root.width - 12 - 32 - 24 - 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.data_.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.texts.titleMedium.font.family
        font.pixelSize: Theme.texts.titleMedium.font.pixelSize
        font.weight: Font.Normal
        color: root.data_.attention ? Theme.colors.slot139 : Theme.colors.slot129
    }
    QueltIcon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        family: root.data_.iconFamily || "QueltIcons24"
        codePoint: root.data_.icon || 0
        size: 24
        color: root.data_.attention ? Theme.colors.slot122 : Theme.colors.slot108
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                root.hideRequested()
            else if (typeof root.data_.onPressed === "function")
                root.data_.onPressed()
        }
    }
}
