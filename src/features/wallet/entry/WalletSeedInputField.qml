import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// One numbered word field of the seed input. It shows its word as a filled
// chip once the word is entered (a suggestion chosen, Enter, focus left with
// text, or text set from outside) and as an outlined field while edited;
// a word marked invalid gets the error outline, never an error text.
Item {
    id: root

    property int index: 0
    property bool invalid: false
    property bool completed: false
    readonly property alias text: input.text
    readonly property alias input: input
    readonly property bool editing: input.activeFocus
    readonly property bool lastField: index === 11
    // Tab order: the fields by index, whatever their place on screen.
    property Item nextInput: null
    property Item previousInput: null

    // Enter (after trimming) or a chosen suggestion.
    signal nextOrConfirm(int index)
    // The text was edited by the user (the owner schedules suggestions).
    signal edited()
    signal focusLeft()

    implicitHeight: 48

    function setText(value) {
        input.text = value
        input.cursorPosition = value.length
    }
    function clear() {
        input.text = ""
        completed = false
        invalid = false
    }
    function choose(word) {
        setText(word)
        completed = true
        nextOrConfirm(index)
    }

    Rectangle {
        id: frame
        objectName: "seedFieldFrame" + (root.index + 1)
        anchors.fill: parent
        radius: 12
        color: root.completed ? Theme.colors.bgInputFilled : Theme.colors.bgPage
        border.width: root.invalid || !root.completed ? 1 : 0
        border.color: root.invalid ? Theme.colors.strokeInputError
                      : root.editing ? Theme.colors.strokeInputPressed : Theme.colors.strokeInput
    }

    Text {
        id: number
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: Number(root.index + 1).toLocaleString(Qt.locale(), "f", 0)
        textFormat: Text.PlainText
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot108
    }

    TextInput {
        id: input
        objectName: "seedField" + (root.index + 1)
        anchors.left: number.right
        anchors.leftMargin: 8
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        activeFocusOnTab: true
        KeyNavigation.tab: root.nextInput
        KeyNavigation.backtab: root.previousInput
        selectByMouse: true
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        EnterKey.type: root.lastField ? Qt.EnterKeyDone : Qt.EnterKeyNext
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
        selectionColor: Theme.primary

        property bool settingFromOutside: false

        onTextEdited: {
            root.invalid = false
            root.edited()
        }
        onTextChanged: {
            if (!activeFocus && text.length > 0)
                root.completed = true
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                root.completed = false
                return
            }
            if (text.length > 0)
                root.completed = true
            root.focusLeft()
        }
        onAccepted: {
            const trimmed = text.trim()
            if (trimmed !== text)
                root.setText(trimmed)
            root.completed = true
            root.nextOrConfirm(root.index)
        }
    }

    MouseArea {
        anchors.fill: parent
        visible: root.completed
        cursorShape: Qt.IBeamCursor
        onClicked: input.forceActiveFocus(Qt.MouseFocusReason)
    }

    Kit.ButtonTextFieldClean {
        id: clearButton
        objectName: "seedFieldClear" + (root.index + 1)
        visible: root.completed
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onPressed: {
            root.clear()
            input.forceActiveFocus(Qt.MouseFocusReason)
        }
    }
}
