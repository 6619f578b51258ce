import QtQuick
import QtQuick as QQ
import QtQuick.Templates as T
import Quelt.Core.Theme
import "TabFence.js" as TabFence

// The renderer of the kit's text inputs: an optional title, a box with a
// border by state and a focus shadow, and an error line. The text lives in
// the caller's controller (any object with a `text` property) when one is
// given; the field never takes ownership of it.
Column {
    id: root

    property QtObject controller: null
    property string text
    property string titleText
    property string hintText
    property var hintTextStyle: null
    property Component prefixIcon: null
    property Component suffixIcon: null
    // Functions from the new text to the text to keep, applied in order on
    // every edit by the user.
    property var inputFormatters: []
    // A function from the text to an error text, or to null/undefined when
    // the text is valid.
    property var validator: null
    property int keyboardType: Qt.ImhNone
    property bool isObscureText: false
    property bool isEnable: true
    property bool isReadOnly: false
    // An error forced by the caller: undefined for none; an empty text marks
    // the field as in error without an error line.
    property var errorText: undefined
    property bool isAutofocus: false
    // {left, top, right, bottom}, or null for the default.
    property var contentPadding: null
    property int textInputAction: Qt.EnterKeyDefault
    // 0 for no limit: the field then grows with its text.
    property int maxLines: 0
    property int minLines: 0
    property var autocorrect: undefined
    property var enableSuggestions: undefined
    property var autofillHints: []
    property var background: undefined
    property var enabledBorder: undefined
    property var disabledBorder: undefined
    property var focusedBorder: undefined
    property var errorBorder: undefined
    property real borderRadius: 0
    // Colours of the shadows shown while focused.
    property var shadows: []
    property bool isDense: false

    // The error state set by the validator (it lags one turn of the event
    // loop behind the text, as the validation runs deferred).
    property bool errorState: false

    readonly property bool hasFocus: inputLoader.item ? inputLoader.item.activeFocus : false
    readonly property Item input: inputLoader.item
    readonly property bool errorGiven: errorText !== undefined && errorText !== null
    readonly property bool inError: errorGiven || errorState
    readonly property string currentErrorText: {
        if (!inError)
            return ""
        if (errorGiven)
            return errorText
        if (validator) {
            const verdict = validator(text)
            return verdict === null || verdict === undefined ? "" : verdict
        }
        return ""
    }
    readonly property var currentBorder: inError ? errorBorder
                                                 : (isEnable && hasFocus) ? focusedBorder
                                                 : !isEnable ? disabledBorder : enabledBorder
    readonly property bool showsShadow: hasFocus && !errorGiven && !errorState && shadows.length > 0
    readonly property bool singleLine: maxLines === 1 || isObscureText
    readonly property var padding: contentPadding ? contentPadding
                                   : isDense ? ({left: 8, top: 6, right: 8, bottom: 16})
                                             : ({left: 12, top: 12, right: 12, bottom: 12})

    signal submit(string text)
    signal changed(string text)

    property bool syncing: false
    property Item form: null

    // The height follows the content; callers give the width.
    height: (titleLabel.visible ? titleLabel.height : 0) + box.height
            + (errorLine.visible ? errorLine.height : 0)

    function forceFocus() {
        if (inputLoader.item)
            inputLoader.item.forceActiveFocus()
    }

    // Always reports valid: the field shows its own error line, so a form
    // never fails because of it.
    function validate() {
        if (!validator)
            return true
        const check = () => {
            const verdict = validator(text)
            const invalid = verdict !== null && verdict !== undefined
            if (errorState !== invalid)
                Qt.callLater(() => { errorState = invalid })
        }
        Qt.callLater(check)
        return true
    }

    function userEdited(newText) {
        let kept = newText
        for (const format of inputFormatters)
            kept = format(kept)
        if (kept !== newText)
            pushToInput(kept)
        if (text !== kept) {
            text = kept
            if (controller && controller.text !== kept)
                controller.text = kept
            changed(kept)
            validate()
        }
    }

    function pushToInput(value) {
        const item = inputLoader.item
        if (!item || item.text === value)
            return
        const cursor = Math.min(item.cursorPosition, value.length)
        syncing = true
        item.text = value
        item.cursorPosition = cursor
        syncing = false
    }

    onTextChanged: pushToInput(text)
    onControllerChanged: if (controller) text = controller.text
    Connections {
        target: root.controller
        ignoreUnknownSignals: true
        function onTextChanged() {
            if (root.text !== root.controller.text)
                root.text = root.controller.text
        }
    }
    Component.onCompleted: {
        if (controller)
            text = controller.text
        for (let p = parent; p; p = p.parent) {
            if (p.isQueltForm === true) {
                form = p
                p.register(root)
                break
            }
        }
    }
    Component.onDestruction: if (form) form.unregister(root)

    FormFieldTitle {
        id: titleLabel
        objectName: "fieldTitle"
        visible: root.titleText.length > 0
        text: root.titleText
        enabledLook: root.isEnable
        width: root.width
    }

    Item {
        id: box
        objectName: "fieldBox"
        y: titleLabel.visible ? titleLabel.height : 0
        width: root.width
        height: root.isDense ? 36 : Math.max(inputLoader.item ? inputLoader.item.implicitHeight : 0,
                                             prefixLoader.height, suffixLoader.height, 20)

        Rectangle {
            objectName: "focusShadow"
            visible: root.showsShadow
            anchors.fill: parent
            anchors.margins: -2
            radius: root.borderRadius + 2
            color: "transparent"
            border.width: 2
            border.color: root.shadows.length > 0 ? Qt.rgba(root.shadows[0].r, root.shadows[0].g, root.shadows[0].b, 0.5) : "transparent"
        }
        Rectangle {
            id: frame
            objectName: "fieldFrame"
            anchors.fill: parent
            radius: root.borderRadius
            color: root.background !== undefined && root.background !== null ? root.background : Theme.colors.bgInputFilled
            border.width: root.currentBorder !== undefined && root.currentBorder !== null ? 1 : 0
            border.color: root.currentBorder !== undefined && root.currentBorder !== null ? root.currentBorder : "transparent"
            clip: true
        }

        QQ.Loader {
            id: prefixLoader
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.prefixIcon
        }
        QQ.Loader {
            id: inputLoader
            anchors.left: prefixLoader.item ? prefixLoader.right : parent.left
            anchors.right: suffixLoader.item ? suffixLoader.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.singleLine ? singleLineInput : multiLineInput
            onLoaded: {
                root.syncing = true
                item.text = root.text
                root.syncing = false
                if (root.isAutofocus)
                    item.forceActiveFocus()
            }
        }
        // After the input: Tab meets the text before the controls at its end
        // (clear, show password), as they read.
        QQ.Loader {
            id: suffixLoader
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.suffixIcon
        }
    }

    Text {
        id: errorLine
        objectName: "fieldError"
        y: box.y + box.height
        visible: root.currentErrorText.length > 0
        text: root.currentErrorText
        topPadding: 4
        width: root.width
        wrapMode: Text.Wrap
        font: Theme.texts.bodySmall.font
        color: Theme.colors.slot139
        textFormat: Text.PlainText
    }

    Component {
        id: singleLineInput
        T.TextField {
            id: singleLineField
            objectName: "fieldInput"
            enabled: root.isEnable
            readOnly: root.isReadOnly
            echoMode: root.isObscureText ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: root.keyboardType
                              | (root.enableSuggestions === true ? Qt.ImhNone : Qt.ImhNoPredictiveText)
                              | (root.isObscureText ? Qt.ImhSensitiveData | Qt.ImhHiddenText : Qt.ImhNone)
            EnterKey.type: root.textInputAction
            font: Theme.texts.bodyLarge.font
            color: root.isEnable ? Theme.texts.bodyLarge.color : Theme.colors.slot131
            selectionColor: Theme.textSelection
            selectedTextColor: color
            placeholderText: root.hintText
            placeholderTextColor: root.hintTextStyle ? root.hintTextStyle.color : Theme.colors.slot131
            leftPadding: root.padding.left
            rightPadding: root.padding.right
            topPadding: root.padding.top
            bottomPadding: root.padding.bottom
            verticalAlignment: TextInput.AlignVCenter
            implicitHeight: contentHeight + topPadding + bottomPadding
            cursorDelegate: Rectangle {
                width: 2
                color: Theme.colors.slot2
                visible: parent.activeFocus && !parent.readOnly
            }
            onTextChanged: if (!root.syncing) root.userEdited(text)
            onAccepted: root.submit(text)
            // Inside an open popup, sheet or drawer Tab goes round its controls.
            Keys.onTabPressed: event => event.accepted = TabFence.move(singleLineField, true)
            Keys.onBacktabPressed: event => event.accepted = TabFence.move(singleLineField, false)
            Accessible.name: root.titleText.length > 0 ? root.titleText : root.hintText
            Accessible.description: root.currentErrorText

            Text {
                x: parent.leftPadding
                y: parent.topPadding
                width: parent.width - parent.leftPadding - parent.rightPadding
                height: parent.height - parent.topPadding - parent.bottomPadding
                verticalAlignment: Text.AlignVCenter
                visible: parent.text.length === 0 && !parent.preeditText
                text: parent.placeholderText
                font: root.hintTextStyle ? root.hintTextStyle.font : Theme.texts.bodyLarge.font
                color: parent.placeholderTextColor
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: multiLineInput
        T.TextArea {
            id: multiLineField
            objectName: "fieldInput"
            enabled: root.isEnable
            readOnly: root.isReadOnly
            wrapMode: TextEdit.Wrap
            inputMethodHints: root.keyboardType
                              | (root.enableSuggestions === true ? Qt.ImhNone : Qt.ImhNoPredictiveText)
            font: Theme.texts.bodyLarge.font
            color: root.isEnable ? Theme.texts.bodyLarge.color : Theme.colors.slot131
            selectionColor: Theme.textSelection
            selectedTextColor: color
            placeholderText: root.hintText
            placeholderTextColor: root.hintTextStyle ? root.hintTextStyle.color : Theme.colors.slot131
            leftPadding: root.padding.left
            rightPadding: root.padding.right
            topPadding: root.padding.top
            bottomPadding: root.padding.bottom
            readonly property real lineHeight: fontMetrics.height
            implicitHeight: {
                const lines = Math.max(lineCount, root.minLines > 0 ? root.minLines : 1)
                const shown = root.maxLines > 0 ? Math.min(lines, root.maxLines) : lines
                return shown * lineHeight + topPadding + bottomPadding
            }
            cursorDelegate: Rectangle {
                width: 2
                color: Theme.colors.slot2
                visible: parent.activeFocus && !parent.readOnly
            }
            onTextChanged: if (!root.syncing) root.userEdited(text)
            // A form field is no text editor: Tab and Shift+Tab move on to
            // the next or previous control instead of typing a tab.
            Keys.onTabPressed: event => {
                if (!TabFence.move(multiLineField, true)) {
                    const next = nextItemInFocusChain(true)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
                event.accepted = true
            }
            Keys.onBacktabPressed: event => {
                if (!TabFence.move(multiLineField, false)) {
                    const previous = nextItemInFocusChain(false)
                    if (previous)
                        previous.forceActiveFocus(Qt.BacktabFocusReason)
                }
                event.accepted = true
            }
            Keys.onReturnPressed: event => {
                if (root.textInputAction !== Qt.EnterKeyDefault && root.textInputAction !== Qt.EnterKeyReturn) {
                    root.submit(text)
                    event.accepted = true
                } else {
                    event.accepted = false
                }
            }
            Accessible.name: root.titleText.length > 0 ? root.titleText : root.hintText
            Accessible.description: root.currentErrorText

            FontMetrics {
                id: fontMetrics
                font: Theme.texts.bodyLarge.font
            }
            Text {
                x: parent.leftPadding
                y: parent.topPadding
                width: parent.width - parent.leftPadding - parent.rightPadding
                visible: parent.text.length === 0 && !parent.preeditText
                text: parent.placeholderText
                font: root.hintTextStyle ? root.hintTextStyle.font : Theme.texts.bodyLarge.font
                color: parent.placeholderTextColor
                elide: Text.ElideRight
            }
        }
    }
}
