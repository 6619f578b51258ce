import QtQuick
import Quelt.Features.Wallet.EntryCore
import Quelt.Core.Theme
import Quelt.Navigation

// Twelve numbered word fields in two columns (1–6 left, 7–12 right; Tab walks
// down the left column, then the right one), with word-list suggestions
// under the field being typed in and whole-phrase paste. A text of more than
// 15 characters in the first field is taken as a pasted phrase. The words
// live in the fields only and go when the input goes or `clear` is called.
FocusScope {
    id: root
    objectName: "walletSeedInput"

    // Called with the twelve words, as they stand, from field 12.
    signal confirmed(var words)

    readonly property int wordCount: tools.wordCount
    // Index to true for each word that failed the last validateForm.
    property var invalidWords: ({})
    property int suggestionsDelay: 300

    implicitHeight: grid.implicitHeight

    WalletSeedTools { id: tools }

    function field(index) {
        return index < 6 ? leftColumn.itemAt(index) : rightColumn.itemAt(index - 6)
    }

    function getPhrase() {
        const words = []
        for (let i = 0; i < wordCount; ++i)
            words.push(field(i) ? field(i).text : "")
        return words
    }

    function validateForm() {
        let formValid = true
        for (let i = 0; i < wordCount; ++i) {
            const f = field(i)
            if (!f || f.text.length === 0 || f.invalid)
                formValid = false
        }
        const marked = {}
        for (const index of tools.invalidIndexes(getPhrase()))
            marked[index] = true
        invalidWords = marked
        for (let i = 0; i < wordCount; ++i)
            field(i).invalid = marked[i] === true
        return formValid && Object.keys(marked).length === 0
    }

    function pastePhrase() {
        const words = tools.pastePhrase()
        if (words.length !== wordCount)
            return false
        hideSuggestions()
        for (let i = 0; i < wordCount; ++i) {
            const f = field(i)
            f.input.focus = false
            f.setText(words[i])
            f.completed = true
        }
        focusSink.forceActiveFocus()
        return true
    }

    function nextOrConfirm(index) {
        hideSuggestions()
        if (index >= wordCount - 1) {
            root.confirmed(getPhrase())
            return
        }
        field(index + 1).input.forceActiveFocus(Qt.TabFocusReason)
    }

    function focusFirst() {
        field(0).input.forceActiveFocus()
    }

    // Empties every field (the words must not outlive the step).
    function clear() {
        hideSuggestions()
        for (let i = 0; i < wordCount; ++i)
            if (field(i))
                field(i).clear()
        invalidWords = ({})
    }

    function hideSuggestions() {
        suggestionTimer.stop()
        suggestionList.owner = null
        suggestionList.words = []
    }

    function scheduleSuggestions(f) {
        suggestionList.owner = null
        suggestionList.words = []
        suggestionList.pending = f
        suggestionTimer.restart()
    }

    Component.onDestruction: clear()

    Item { id: focusSink; focus: false; activeFocusOnTab: false }

    Row {
        id: grid
        width: root.width
        spacing: 8
        Column {
            width: (grid.width - 8) / 2
            spacing: 8
            topPadding: 4
            bottomPadding: 4
            Repeater {
                id: leftColumn
                model: 6
                delegate: SeedCell { index: model.index }
            }
        }
        Column {
            width: (grid.width - 8) / 2
            spacing: 8
            topPadding: 4
            bottomPadding: 4
            Repeater {
                id: rightColumn
                model: 6
                delegate: SeedCell { index: 6 + model.index }
            }
        }
    }

    component SeedCell: WalletSeedInputField {
            id: cell
            width: parent ? parent.width : 0
            nextInput: index < 11 && root.field(index + 1) ? root.field(index + 1).input : null
            previousInput: index > 0 && root.field(index - 1) ? root.field(index - 1).input : null
            onNextOrConfirm: i => root.nextOrConfirm(i)
            onEdited: {
                if (index === 0 && text.length > tools.pasteThreshold && root.pastePhrase())
                    return
                if (text.length > 0)
                    root.scheduleSuggestions(cell)
                else
                    root.hideSuggestions()
            }
            onFocusLeft: {
                if (suggestionList.owner === cell && !suggestionList.hovered)
                    root.hideSuggestions()
            }
    }

    ClockedTimer {
        id: suggestionTimer
        interval: root.suggestionsDelay
        onTriggered: {
            const f = suggestionList.pending
            suggestionList.pending = null
            if (!f || !f.input.activeFocus || f.text.length === 0)
                return
            const words = tools.suggestions(f.text)
            suggestionList.words = words
            suggestionList.owner = words.length > 0 ? f : null
        }
    }

    // The suggestions of the field being typed in, just under it.
    Rectangle {
        id: suggestionList
        objectName: "seedSuggestions"
        property Item owner: null
        property Item pending: null
        property var words: []
        readonly property bool hovered: listHover.containsMouse
        readonly property point origin: owner ? owner.mapToItem(root, 0, owner.height) : Qt.point(0, 0)
        visible: owner !== null && words.length > 0
        z: 10
        x: origin.x
        y: origin.y + 2
        width: owner ? Math.min(168, owner.width) : 168
        height: Math.min(list.contentHeight, 5 * 41)
        radius: 8
        color: Theme.colors.bgPage
        border.width: 1
        border.color: Theme.colors.strokeInput
        MouseArea { id: listHover; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: suggestionList.words
            delegate: Item {
                objectName: "seedSuggestion_" + modelData
                width: ListView.view.width
                height: 40 + (index < suggestionList.words.length - 1 ? 1 : 0)
                Text {
                    x: 12
                    height: 40
                    width: parent.width - 24
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
                Rectangle {
                    visible: index < suggestionList.words.length - 1
                    y: 40
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
                MouseArea {
                    height: 40
                    width: parent.width
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        const f = suggestionList.owner
                        const word = modelData
                        root.hideSuggestions()
                        if (f)
                            f.choose(word)
                    }
                }
            }
        }
    }
}
