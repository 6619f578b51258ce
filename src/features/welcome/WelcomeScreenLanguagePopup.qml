import QtQuick
import Quelt.Core.Theme
import Quelt.Core.Localization
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The language list over the whole window; a click outside the card or
// Escape closes it, a click on a language switches at once and leaves it
// open.
Item {
    id: root
    objectName: "languagePopup"
    signal closed()

    readonly property var locales: AppLocalize.localesList
    readonly property real listHeight: 48 * locales.length + Math.max(0, locales.length - 1)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: root.closed()
    }
    EscapeShortcut {
        owner: root
        onActivated: root.closed()
    }
    Rectangle {
        objectName: "languageCard"
        y: 58
        anchors.right: parent.right
        anchors.rightMargin: 24
        width: Math.min(280, root.width - 24)
        height: Math.min(root.listHeight, root.height - 58)
        radius: 16
        color: Theme.colors.slot18
        border.color: Theme.divider
        clip: true
        MouseArea { anchors.fill: parent } // clicks on the card stay on it
        ListView {
            anchors.fill: parent
            model: root.locales
            boundsBehavior: Flickable.StopAtBounds
            delegate: Column {
                width: ListView.view.width
                Item {
                    objectName: "language_" + modelData.code
                    width: parent.width
                    height: 48
                    Rectangle {
                        anchors.fill: parent
                        color: rowHover.hovered ? Theme.colors.slot14 : "transparent"
                    }
                    HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.right: radio.left
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.texts.bodyLarge.font
                        color: Theme.texts.bodyLarge.color
                    }
                    Kit.AppRadioButton {
                        id: radio
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        isSelected: AppLocalize.locale === modelData.code
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: AppLocalize.setLocale(modelData.code)
                    }
                }
                Kit.AppListDivider {
                    width: parent.width
                    visible: index < root.locales.length - 1
                }
            }
        }
    }
}
