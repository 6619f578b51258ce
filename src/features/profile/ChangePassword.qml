import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile
import Quelt.Navigation as Nav

// "Change password": the old password is checked, then the new one is typed
// twice and set; on success the page closes. The page shown follows the
// change's state; texts typed on a page survive its progress and errors.
DesktopPopupScaffold {
    id: root
    objectName: "changePassword"

    property ProfileScreenModel screenModel: null
    property ChangePasswordViewModel vm: null
    readonly property string shownPage: vm ? vm.page : "old"
    readonly property bool processing: vm !== null && vm.processing
    property bool overlayShown: false

    appBar: Component {
        DesktopPopupInnerAppBar {
            title: Texts.change_password_title
            showBack: true
            backAction: root.shownPage === "new" ? (() => { if (root.vm) root.vm.backToInputOld(root.vm.oldPassword) }) : null
        }
    }

    Component.onCompleted: {
        if (screenModel)
            vm = screenModel.makeChangePasswordModel(root)
    }
    Component.onDestruction: if (overlayShown) Ui.AppLoadingOverlay.hide()

    onProcessingChanged: {
        if (processing) {
            overlayShown = true
            Ui.AppLoadingOverlay.show(root, shownPage === "new" ? Texts.change_password_new_process_description
                                                         : Texts.change_password_old_process_description,
                                      shownPage === "new" ? Texts.change_password_new_process_title
                                                     : Texts.change_password_old_process_title)
        } else if (overlayShown) {
            overlayShown = false
            Ui.AppLoadingOverlay.hide()
        }
    }

    // The success page shows while the route is being popped.
    Connections {
        target: root.vm
        function onSucceeded() {
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
        }
    }

    Loader {
        id: pageLoader
        width: root.width
        height: root.height - root.appBarHeight
        sourceComponent: root.shownPage === "new" ? newPage : root.shownPage === "success" ? successPage : oldPage
    }

    Component {
        id: oldPage
        Flickable {
            contentHeight: oldColumn.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: oldColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 16
                Text {
                    width: parent.width
                    text: Texts.change_password_old_title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.headlineSmall.font
                    color: Theme.colors.slot129
                }
                Text {
                    width: parent.width
                    text: Texts.change_password_old_description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot131
                }
                Ui.PasswordTextField {
                    id: oldField
                    objectName: "changePasswordOld"
                    width: parent.width
                    titleText: Texts.change_password_old_field_title
                    text: root.vm ? root.vm.oldPassword : ""
                    isAutofocus: true
                    isEnable: !root.processing
                    textInputAction: Qt.EnterKeyGo
                    errorText: root.vm && root.vm.failed ? Texts.change_password_old_error : undefined
                    onSubmit: t => { if (root.vm && !root.processing) root.vm.submitOld(oldField.text) }
                }
                Ui.ButtonPrimary {
                    objectName: "changePasswordOldNext"
                    width: parent.width
                    title: Texts.next
                    isDisabled: root.processing || oldField.text.length === 0
                    onPressed: if (root.vm) root.vm.submitOld(oldField.text)
                }
            }
            Component.onDestruction: oldField.text = ""
        }
    }

    Component {
        id: newPage
        Flickable {
            id: newFlick
            contentHeight: newColumn.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            property bool edited: false
            property bool processError: root.vm !== null && root.vm.failed
            readonly property var checks: root.vm ? root.vm.newPasswordChecks(first.text, second.text, edited, processError)
                                                  : ({ nextEnabled: false })
            function submit() {
                if (root.vm && !root.processing && checks.nextEnabled)
                    root.vm.submitNew(root.vm.oldPassword, first.text)
            }
            Connections {
                target: root.vm
                function onStateChanged() { newFlick.processError = root.vm.failed }
            }
            Column {
                id: newColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 16
                Text {
                    width: parent.width
                    text: Texts.change_password_new_title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.headlineSmall.font
                    color: Theme.colors.slot129
                }
                Text {
                    width: parent.width
                    text: Texts.change_password_new_description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot131
                }
                Ui.PasswordTextField {
                    id: first
                    objectName: "changePasswordNew"
                    width: parent.width
                    titleText: Texts.change_password_new_field_password_title
                    text: root.vm ? root.vm.newPassword : ""
                    isAutofocus: true
                    isEnable: !root.processing
                    textInputAction: Qt.EnterKeyNext
                    errorText: newFlick.checks.firstError
                    onChanged: { newFlick.edited = true; newFlick.processError = false }
                    onSubmit: second.forceFocus()
                }
                Ui.PasswordTextField {
                    id: second
                    objectName: "changePasswordRepeat"
                    width: parent.width
                    titleText: Texts.change_password_new_field_repeat_title
                    text: root.vm ? root.vm.newPassword : ""
                    isEnable: !root.processing
                    textInputAction: Qt.EnterKeyGo
                    errorText: newFlick.checks.secondError
                    onChanged: { newFlick.edited = true; newFlick.processError = false }
                    onSubmit: newFlick.submit()
                }
                Ui.ButtonPrimary {
                    objectName: "changePasswordNewNext"
                    width: parent.width
                    title: Texts.next
                    isDisabled: root.processing || !newFlick.checks.nextEnabled
                    onPressed: newFlick.submit()
                }
            }
            Component.onDestruction: { first.text = ""; second.text = "" }
        }
    }

    Component {
        id: successPage
        Ui.AppProcess {
            objectName: "changePasswordSuccess"
            width: parent ? parent.width : 0
            status: Ui.AppProcessStatus.Success
            title: Texts.change_password_success
        }
    }
}
