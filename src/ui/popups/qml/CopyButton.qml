import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The kit's copy button: puts `text` on the clipboard, tells `copied(text)`
// and shows `copiedMessage` in a copy snack bar.
Kit.InkResponse {
    id: root
    objectName: "copyButton"

    property string text
    property string copiedMessage

    signal copied(string text)

    // The clipboard is reached through a text editor's own copy, as the
    // user's Ctrl+C would.
    function copy() {
        const copiedText = root.text
        clipboard.text = copiedText
        clipboard.selectAll()
        clipboard.copy()
        clipboard.text = ""
        root.copied(copiedText)
        Popups.hideAllSnackBars(root)
        Popups.showCopySnackBar(root, root.copiedMessage)
    }

    width: 24
    height: 24
    circular: true
    accessibleName: Texts.copy
    onTapped: root.copy()

    TextEdit { id: clipboard; visible: false }
    QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 0xE91A; size: 24; color: Theme.colors.slot115 }
}
