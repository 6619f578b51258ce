import QtQuick
import Quelt.Texts
import QtQuick.Templates as T
import Quelt.Core.Theme
import Quelt.Ui

// The token amount input of the wallet's send forms: digits with one point
// or comma, at most 18 decimals and 24 characters, the ticker after the
// number, and a check against the available balance (in minor units).
Item {
    id: root

    property string title
    property bool isDisabled: false
    property QtObject controller: null
    property string text
    property string ticker
    // The available balance in minor units as decimal digits; empty for none.
    property string maxValue
    // The decimals amounts are read with; negative: the registry's for the ticker.
    property int decimals: -1
    // An error from the caller (a failed send), shown until the user edits.
    property string errorText
    // Extra fraction digits are cut toward zero rather than rounded.
    property bool cutExtraDigits: false
    property alias model: amountModel
    readonly property alias input: input
    readonly property bool hasFocus: input.activeFocus
    property bool syncing: false
    property Item form: null

    readonly property string shownTitle: title.endsWith("*") ? title : title + "*"
    readonly property alias shownError: amountModel.shownError

    implicitWidth: 320
    implicitHeight: container.implicitHeight

    AmountFieldContainer {
        id: container
        objectName: "amountContainer"
        width: root.width
        title: root.shownTitle
        errorText: amountModel.shownError
        isDisabled: root.isDisabled
        focused: input.activeFocus
        field: input
        onTap: input.forceActiveFocus()
    }

    // The field's validator, run whenever the enclosing form validates.
    function validate() {
        return amountModel.validate(text)
    }

    AmountFieldModel {
        id: amountModel
        ticker: root.ticker
        maxValue: root.maxValue
        decimals: root.decimals
        cutExtraDigits: root.cutExtraDigits
        errorText: root.errorText
        insufficientFundsText: Texts.wallet_send_insufficient_funds
        invalidFormatText: Texts.wallet_send_invalid_amount_format
    }

    onTextChanged: {
        if (input.text !== text) {
            syncing = true
            input.text = text
            syncing = false
        }
    }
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

    T.TextField {
        id: input
        objectName: "amountInput"
        parent: null
        anchors.fill: parent
        readOnly: root.isDisabled
        enabled: !root.isDisabled
        inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
        EnterKey.type: Qt.EnterKeyNext
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
        selectionColor: Theme.textSelection
        selectedTextColor: color
        leftPadding: 16
        rightPadding: 16 + tickerLabel.implicitWidth + 8
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        cursorDelegate: Rectangle {
            width: 2
            color: Theme.isDark ? SchemeColors.darkSecondary : SchemeColors.lightSecondary
            visible: input.activeFocus && !input.readOnly
        }
        Accessible.name: root.shownTitle
        Accessible.description: amountModel.shownError

        onTextEdited: {
            const kept = amountModel.filter(text)
            if (kept !== text) {
                const cursor = Math.min(cursorPosition, kept.length)
                text = kept
                cursorPosition = cursor
            }
            amountModel.markEdited()
            if (root.text !== kept) {
                root.text = kept
                if (root.controller && root.controller.text !== kept)
                    root.controller.text = kept
            }
            if (root.form)
                root.form.validate()
            else
                root.validate()
        }
        // Deferred, so that a click that gives the focus does not place the
        // cursor over the selection right after.
        onActiveFocusChanged: if (activeFocus) Qt.callLater(input.selectAll)
        Keys.onReturnPressed: event => { nextItemInFocusChain(true).forceActiveFocus(); event.accepted = true }

        Text {
            id: tickerLabel
            objectName: "amountTicker"
            x: Math.min(input.leftPadding + input.contentWidth + 8, input.width - implicitWidth - 16)
            anchors.verticalCenter: parent.verticalCenter
            text: root.ticker
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
        }
    }
}
