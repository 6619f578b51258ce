import QtQuick
import Quelt.Core.Theme

// A phrase read-only in two numbered columns: words 1 to n/2 on the left,
// the rest on the right.
Row {
    id: root
    objectName: "walletSeedView"

    property var words: []
    readonly property int half: Math.floor(words.length / 2)

    spacing: 8

    component Cell: Rectangle {
        id: cell
        property int number: 0
        property string word
        width: (root.width - 8) / 2
        height: 40
        radius: 8
        color: Theme.colors.bgPageAccentGrey
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                text: String(cell.number)
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot108
            }
            TextEdit {
                objectName: "seedWord" + cell.number
                text: cell.word
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                selectionColor: Theme.primary
            }
        }
    }

    Column {
        objectName: "seedViewLeft"
        spacing: 8
        Repeater {
            model: root.half
            Cell { number: index + 1; word: root.words[index] || "" }
        }
    }
    Column {
        objectName: "seedViewRight"
        spacing: 8
        Repeater {
            model: Math.max(0, root.words.length - root.half)
            Cell { number: root.half + index + 1; word: root.words[root.half + index] || "" }
        }
    }
}
