import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// Shown while no tab shows a page, and over the tabs after the address bar
// refused an address, until an accepted one.
Rectangle {
    id: root
    objectName: "browserStartPage"

    property bool error: false

    color: Theme.colors.bgPage

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        spacing: 16
        QueltIcon {
            objectName: "browserStartPageIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            family: "AppIcons124"
            codePoint: root.error ? 0xE900 : 0xE901
            size: 124
            color: Theme.colors.slot115
        }
        Text {
            objectName: "browserStartPageText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.error ? Texts.browser_start_page_error : Texts.browser_start_page_notice
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
    }
}
