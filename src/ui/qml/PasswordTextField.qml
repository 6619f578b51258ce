import QtQuick
import Quelt.Core.Theme

// A password field with a show/hide switch; hidden from its first frame.
PrimaryTextField {
    id: root

    property bool obscured: true
    property string showPasswordName: qsTr("Show password")
    property string hidePasswordName: qsTr("Hide password")

    isObscureText: obscured
    keyboardType: obscured ? Qt.ImhNone : (Qt.ImhNoAutoUppercase | Qt.ImhPreferLatin)
    maxLines: 1
    enableSuggestions: false
    autocorrect: false
    autofillHints: []
    contentPadding: ({left: 12, top: 12, right: 0, bottom: 12})
    suffixIcon: Component {
        InkResponse {
            objectName: "passwordToggle"
            implicitWidth: 48
            implicitHeight: 48
            width: 48
            height: 48
            accessibleName: root.obscured ? root.showPasswordName : root.hidePasswordName
            // Tab goes from field to field, as the form reads; the switch is
            // a click away and not a step of the form.
            activeFocusOnTab: false
            onTapped: root.obscured = !root.obscured

            QueltIcon {
                anchors.centerIn: parent
                family: "AppIcons24"
                codePoint: root.obscured ? 0xE927 : 0xE924
                size: 24
                color: Theme.colors.slot108
            }
        }
    }
}
