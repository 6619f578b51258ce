import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav

// A label over a value, with a copy button. With a link the value is an
// underlined link that opens the in-app browser; the copy button copies the
// link, else `copyText`, else the value, then shows `copiedMessage`.
Item {
    id: root
    objectName: "propertyItem"

    property string label
    property string value
    property string copiedMessage
    property string link
    property string copyText
    // Opens the link instead of the in-app browser on the window's navigator
    // (a screen inside a scope passes its own navigation).
    property var linkAction: null

    signal copied(string text)

    implicitHeight: Math.max(column.implicitHeight, 24) + 24

    function copyToClipboard() { copyButton.copy() }

    Column {
        id: column
        x: 16
        y: 12
        width: root.width - 16 - 12 - 24 - 16
        Text {
            objectName: "propertyLabel"
            width: parent.width
            text: root.label
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        TextEdit {
            objectName: "propertyValue"
            visible: root.link.length === 0
            width: parent.width
            text: root.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.texts.titleMedium.font
            color: Theme.texts.titleMedium.color
            selectionColor: Theme.textSelection
        }
        Text {
            objectName: "propertyLink"
            visible: root.link.length > 0
            width: parent.width
            text: root.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.texts.titleMedium.font.family
            font.pixelSize: Theme.texts.titleMedium.font.pixelSize
            font.weight: Theme.texts.titleMedium.font.weight
            font.underline: true
            color: Theme.colors.slot126
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (typeof root.linkAction === "function") {
                        root.linkAction(root.link)
                        return
                    }
                    const navigator = Popups.appNavigator(root)
                    if (navigator)
                        navigator.pushNamed("browser_screen", { link: root.link })
                }
            }
        }
    }
    CopyButton {
        id: copyButton
        objectName: "propertyCopy"
        x: root.width - 16 - 24
        anchors.verticalCenter: parent.verticalCenter
        text: root.link.length > 0 ? root.link : (root.copyText.length > 0 ? root.copyText : root.value)
        copiedMessage: root.copiedMessage
        onCopied: text => root.copied(text)
    }
}
