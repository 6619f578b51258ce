import QtQuick
import Quelt.Texts
import Quelt.Ui as Kit

// The address bar: the whole address while it has the keyboard focus (all of
// it selected when the focus comes), only the host without it. Enter submits
// the text and gives up the focus.
Item {
    id: root

    property string address
    property string host
    signal submitted(string text)

    readonly property bool focused: field.hasFocus
    readonly property string shownText: field.text

    implicitHeight: field.height

    function ruleText() { return root.focused ? root.address : root.host }
    function applyRule() {
        field.text = ruleText()
    }

    onAddressChanged: applyRule()
    onHostChanged: applyRule()
    onFocusedChanged: {
        applyRule()
        if (root.focused && field.input)
            field.input.selectAll()
    }
    Component.onCompleted: applyRule()

    Kit.PrimaryTextField {
        id: field
        objectName: "browserAddressField"
        width: root.width
        anchors.verticalCenter: parent.verticalCenter
        maxLines: 1
        hintText: Texts.browser_start_page_input_placeholder
        autocorrect: false
        enableSuggestions: false
        contentPadding: ({left: 12, top: 8, right: 12, bottom: 8})
        onSubmit: text => {
            root.submitted(text)
            if (field.input)
                field.input.focus = false
            root.forceActiveFocus()
        }
    }
}
