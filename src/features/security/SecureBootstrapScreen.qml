import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The security screen: set up, unlock or replace the recovery key. One page
// for each state of the view model; the key page and the complete pages keep
// their field's text while their state changes, so a typed key survives an
// unlock error.
Rectangle {
    id: root
    objectName: "secureBootstrapScreen"

    // A SecureBootstrapViewModel.
    property QtObject viewModel: null
    // Asked of the host when the screen closes itself.
    signal closeRequested()

    readonly property string page: viewModel ? viewModel.page : "process"
    readonly property bool processing: viewModel ? viewModel.processing : false
    property string shownPage: ""

    color: Theme.colors.bgPage

    function close() {
        if (Popups.appNavigator(root) && Popups.appNavigator(root).canPop())
            Popups.appNavigator(root).pop()
        root.closeRequested()
    }

    function syncPage() {
        if (!viewModel)
            return
        const entering = root.shownPage !== root.page
        if (root.page === "exists" && viewModel.hasRecoveryKey)
            keyField.text = viewModel.recoveryKey
        else if ((root.page === "createComplete" || root.page === "recoverComplete") && entering)
            completeField.text = viewModel.recoveryKey
        if (root.page === "password" && entering)
            passwordField.text = ""
        root.shownPage = root.page
    }
    onViewModelChanged: syncPage()
    // Keys and passwords leave the fields with the screen.
    Component.onDestruction: {
        keyField.text = ""
        completeField.text = ""
        passwordField.text = ""
    }

    Connections {
        target: root.viewModel
        function onStateChanged() { root.syncPage() }
        function onCloseRequested() { root.close() }
        function onErrorAlert(text) { Popups.showErrorAlert(root, text, true) }
        function onServerKeyReceived(key) { keyField.text = key }
        function onServerKeyNotFound() { Popups.showErrorAlert(root, Texts.encryption_receive_from_synapse_error, true) }
        function onServerKeySaved(saved) {
            if (saved)
                Popups.desktopAlert(root, savedAlert)
            else
                Popups.showErrorAlert(root, Texts.encryption_save_to_synapse_error, true)
        }
        function onSavedNotice() {
            if (root.page === "recoverComplete")
                Popups.showCopySnackBar(snackAnchor, Texts.encryption_save_to_storage_complete)
            else
                Popups.showSnackBar(snackAnchor, Texts.encryption_save_to_storage_complete, 82)
        }
    }

    Kit.FormAppBar {
        id: appBar
        objectName: "secureBootstrapAppBar"
        width: parent.width
        z: 1
    }

    Item {
        id: body
        anchors { top: appBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        // Process page: getting ready, errors and successes.
        Kit.AppProcess {
            objectName: "secureProcessPage"
            visible: root.page === "process"
            width: Math.min(336, root.width - 32)
            anchors.centerIn: parent
            readonly property string state: root.viewModel ? root.viewModel.state : "initial"
            status: root.viewModel && root.viewModel.processStatus === "success" ? Kit.AppProcessStatus.Success
                    : root.viewModel && root.viewModel.processStatus === "error" ? Kit.AppProcessStatus.Error
                    : Kit.AppProcessStatus.Process
            title: state === "initError" ? Texts.common_error_title
                   : state === "createError" ? root.viewModel.errorText
                   : state === "unlockComplete" ? Texts.encryption_unlock_complete
                   : state === "createCompleteSuccess" ? Texts.secure_create_complete_title
                   : state === "recoverCompleteSuccess" ? Texts.secure_recover_complete_title
                   : Texts.common_process_title
            description: state === "initError" ? Texts.common_error_description
                         : state === "createError" ? ""
                         : state === "unlockComplete" ? Texts.secure_unlock_complete_description
                         : state === "createCompleteSuccess" ? Texts.secure_create_complete_description
                         : state === "recoverCompleteSuccess" ? Texts.secure_recover_complete_description
                         : Texts.common_process_description
        }

        // The restore of the old messages' keys that an unlock starts: its
        // progress, then what stays locked and why.
        Column {
            id: restoreColumn
            objectName: "secureRestore"
            readonly property string stage: root.viewModel ? root.viewModel.restoreStage : ""
            visible: root.page === "process" && root.viewModel && root.viewModel.state === "unlockComplete"
                     && stage !== ""
            width: Math.min(336, root.width - 32)
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
            spacing: 12

            Text {
                objectName: "secureRestoreText"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                readonly property string problem: root.viewModel ? root.viewModel.restoreProblem : ""
                text: restoreColumn.stage === "downloading" ? Texts.encryption_restore_downloading
                      : restoreColumn.stage === "restoring"
                        ? Texts.tr.encryption_restore_progress(String(root.viewModel.restoreDone),
                                                                String(root.viewModel.restoreTotal))
                      : restoreColumn.stage === "done" && root.viewModel.restoreRooms.length === 0
                        ? Texts.encryption_restore_done
                      : restoreColumn.stage === "done" ? Texts.encryption_restore_rooms_title
                      : problem === "noBackup" ? Texts.encryption_restore_problem_no_backup
                      : problem === "otherKey" ? Texts.encryption_restore_problem_other_key
                      : problem === "noKey" ? Texts.encryption_restore_problem_no_key
                      : Texts.encryption_restore_problem_server
            }
            // How far the restore got, for the part that counts sessions.
            Rectangle {
                objectName: "secureRestoreBar"
                visible: restoreColumn.stage === "downloading" || restoreColumn.stage === "restoring"
                width: parent.width
                height: 6
                radius: 3
                color: Theme.colors.bgInputFilled
                Rectangle {
                    height: parent.height
                    radius: parent.radius
                    color: Theme.colors.slot32
                    width: root.viewModel && root.viewModel.restoreTotal > 0
                           ? parent.width * Math.min(1, root.viewModel.restoreDone / root.viewModel.restoreTotal) : 0
                }
            }
            Repeater {
                model: root.viewModel ? root.viewModel.restoreRooms : []
                delegate: Text {
                    objectName: "secureRestoreRoom"
                    required property var modelData
                    width: restoreColumn.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
                    color: Theme.texts.bodyMedium.color
                    text: modelData.problem === "download" ? Texts.tr.encryption_restore_room_download(modelData.name)
                          : modelData.problem === "missing" ? Texts.tr.encryption_restore_room_missing(modelData.name)
                          : Texts.tr.encryption_restore_room_undecryptable(modelData.name)
                }
            }
        }

        Column {
            id: content
            width: Math.min(336, parent.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 16
            visible: root.page !== "process"

            Text {
                objectName: "secureTitle"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font: Theme.texts.headlineSmall.font
                color: Theme.texts.headlineSmall.color
                text: root.page === "create" ? Texts.secure_create_title : Texts.encryption_title
            }

            // Set-up page.
            Text {
                objectName: "secureCreateDescription"
                visible: root.page === "create"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                text: Texts.secure_create_description
            }
            Kit.ButtonPrimary {
                objectName: "secureCreateButton"
                visible: root.page === "create"
                width: parent.width
                title: Texts.create
                isDisabled: root.processing
                onPressed: root.viewModel.create()
            }

            // Key page. A device that opens old messages already says so
            // first: the key is asked only to unlock again.
            Text {
                objectName: "secureDeviceUnlocked"
                visible: root.page === "exists" && root.viewModel !== null && root.viewModel.deviceUnlocked
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font: Theme.texts.titleMedium.font
                color: Theme.colors.slot126
                text: Texts.secure_unlock_complete_description
            }
            Text {
                visible: root.page === "exists"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                text: Texts.encryption_exists_description
            }
            Kit.PrimaryTextField {
                id: keyField
                objectName: "secureKeyField"
                visible: root.page === "exists"
                width: parent.width
                titleText: Texts.encryption_key_field_title
                minLines: 2
                maxLines: 3
                isEnable: !root.processing
                errorText: root.viewModel && root.viewModel.keyError
                           ? (root.viewModel.keyErrorText.length > 0 ? root.viewModel.keyErrorText
                                                                     : Texts.common_error_title)
                           : (keyField.text.length > 0 && root.viewModel && !root.viewModel.isValidKey(keyField.text)
                              ? Texts.encryption_key_invalid : undefined)
            }
            Kit.ButtonPrimary {
                objectName: "secureUnlockButton"
                visible: root.page === "exists"
                width: parent.width
                title: Texts.encryption_exists_unlock
                isDisabled: root.processing || !root.viewModel || !root.viewModel.isValidKey(keyField.text)
                onPressed: root.viewModel.unlock(keyField.text)
            }
            Kit.ButtonSecondary {
                objectName: "secureCopyKeyButton"
                // Nothing to copy until a key is typed or received.
                visible: root.page === "exists" && keyField.text.length > 0
                width: parent.width
                title: Texts.copy
                isDisabled: root.processing
                onPressed: {
                    clipboardHelper.text = keyField.text
                    clipboardHelper.selectAll()
                    clipboardHelper.copy()
                    clipboardHelper.text = ""
                    Popups.showCopySnackBar(snackAnchor, Texts.encryption_key_copied)
                }
            }
            Kit.ButtonFillSecondary {
                objectName: "secureReceiveFromServerButton"
                visible: root.page === "exists" && root.viewModel.serverKeys
                width: parent.width
                title: Texts.encryption_receive_from_synapse_action
                isDisabled: (root.viewModel?.serverKeyRunning ?? false)
                onPressed: root.viewModel.receiveKeyFromServer()
            }
            Kit.ButtonFillSecondary {
                objectName: "secureSaveKeyToServerButton"
                visible: root.page === "exists" && root.viewModel.serverKeys
                width: parent.width
                title: Texts.encryption_save_to_synapse_action
                isDisabled: (root.viewModel?.serverKeyRunning ?? false) || !root.viewModel || !root.viewModel.isValidKey(keyField.text)
                onPressed: root.viewModel.saveKeyToServer(keyField.text)
            }
            Kit.ButtonSecondaryAttention {
                objectName: "secureKeyLostButton"
                visible: root.page === "exists"
                width: parent.width
                title: Texts.encryption_exists_key_lost
                isDisabled: root.processing
                onPressed: confirmation.visible = true
            }

            // Password page.
            Text {
                visible: root.page === "password"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                text: Texts.encryption_enter_password
            }
            Kit.PasswordTextField {
                id: passwordField
                objectName: "securePasswordField"
                visible: root.page === "password"
                width: parent.width
                titleText: Texts.password
                isEnable: !root.processing
                textInputAction: Qt.EnterKeyGo
                errorText: root.viewModel && root.viewModel.invalidPassword ? Texts.encryption_invalid_password
                                                                           : undefined
                onSubmit: root.viewModel.submitPassword(passwordField.text)
            }
            Kit.ButtonPrimary {
                objectName: "securePasswordNextButton"
                visible: root.page === "password"
                width: parent.width
                title: Texts.next
                isDisabled: root.processing
                onPressed: root.viewModel.submitPassword(passwordField.text)
            }

            // Single-sign-on page.
            Text {
                objectName: "secureSsoText"
                visible: root.page === "sso"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                text: Texts.encryption_sso
            }
            Kit.ButtonPrimary {
                objectName: "secureSsoNextButton"
                visible: root.page === "sso"
                width: parent.width
                title: Texts.next
                isDisabled: root.processing
                onPressed: root.viewModel.next()
            }

            // Create-complete and recover-complete pages.
            Text {
                visible: root.page === "createComplete" || root.page === "recoverComplete"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
                text: Texts.encryption_recover_complete_description
            }
            Kit.PrimaryTextField {
                id: completeField
                objectName: "secureCompleteKeyField"
                visible: root.page === "createComplete" || root.page === "recoverComplete"
                width: parent.width
                titleText: Texts.encryption_key_field_title
                minLines: 2
                maxLines: 3
                isEnable: !root.processing
                errorText: completeField.text.length > 0 && root.viewModel && !root.viewModel.isValidKey(completeField.text)
                           ? Texts.encryption_key_invalid : undefined
            }
            Kit.ButtonPrimary {
                objectName: "secureSaveToStorageButton"
                visible: root.page === "createComplete" || root.page === "recoverComplete"
                width: parent.width
                title: Texts.encryption_save_to_storage
                isDisabled: root.processing || !root.viewModel || !root.viewModel.isValidKey(completeField.text)
                onPressed: root.viewModel.saveToStorage()
            }
            Kit.ButtonSecondary {
                objectName: "secureCopyCompleteButton"
                visible: (root.page === "createComplete" || root.page === "recoverComplete")
                         && completeField.text.length > 0
                width: parent.width
                title: Texts.copy
                isDisabled: root.processing
                onPressed: {
                    clipboardHelper.text = completeField.text
                    clipboardHelper.selectAll()
                    clipboardHelper.copy()
                    clipboardHelper.text = ""
                    Popups.showCopySnackBar(snackAnchor, Texts.encryption_key_copied)
                }
            }
            Kit.ButtonFillSecondary {
                objectName: "secureSaveShownKeyToServerButton"
                visible: (root.page === "createComplete" || root.page === "recoverComplete") && root.viewModel.serverKeys
                width: parent.width
                title: Texts.encryption_save_to_synapse_action
                isDisabled: (root.viewModel?.serverKeyRunning ?? false) || !root.viewModel || !root.viewModel.isValidKey(completeField.text)
                // The page's key, not the field's text.
                onPressed: root.viewModel.saveKeyToServer(root.viewModel.recoveryKey)
            }
            Kit.ButtonOutlinedPrimary {
                objectName: "secureDoneButton"
                visible: root.page === "createComplete" || root.page === "recoverComplete"
                width: parent.width
                title: Texts.done
                isDisabled: root.processing
                onPressed: root.viewModel.done()
            }
        }

        Kit.CircularProgress {
            objectName: "secureProgress"
            visible: root.processing && root.page !== "process"
            anchors.centerIn: parent
            size: 40
            color: Theme.primary
        }
    }

    // Confirmation of a lost key: only "Continue" sends recover.
    Rectangle {
        id: confirmation
        objectName: "secureRecoverConfirmation"
        visible: false
        anchors.fill: parent
        color: "#80000000"
        z: 2
        MouseArea { anchors.fill: parent; onClicked: confirmation.visible = false }
        Rectangle {
            width: Math.min(336, root.width - 32)
            height: confirmColumn.implicitHeight + 48
            anchors.centerIn: parent
            radius: 16
            color: Theme.colors.bgPage
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                width: parent.width - 48
                anchors.centerIn: parent
                spacing: 16
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    sourceSize: Qt.size(56, 56)
                    source: "qrc:/qt/qml/Quelt/Ui/Popups/assets/attention.svg"
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                    text: Texts.encryption_recover_alert
                }
                Kit.ButtonSecondary {
                    objectName: "secureRecoverCloseButton"
                    width: parent.width
                    title: Texts.close
                    onPressed: confirmation.visible = false
                }
                Kit.ButtonPrimary {
                    objectName: "secureRecoverContinueButton"
                    width: parent.width
                    title: Texts.continue_word
                    // Replacing the key is asked twice: the second time says
                    // what is lost.
                    onPressed: {
                        confirmation.visible = false
                        if (root.page === "exists")
                            secondConfirmation.visible = true
                    }
                }
            }
        }
    }

    // The second question before the key is replaced: what is lost.
    Rectangle {
        id: secondConfirmation
        objectName: "secureRecoverSecondConfirmation"
        visible: false
        anchors.fill: parent
        color: "#80000000"
        z: 2
        MouseArea { anchors.fill: parent; onClicked: secondConfirmation.visible = false }
        Rectangle {
            width: Math.min(336, root.width - 32)
            height: secondColumn.implicitHeight + 48
            anchors.centerIn: parent
            radius: 16
            color: Theme.colors.bgPage
            MouseArea { anchors.fill: parent }
            Column {
                id: secondColumn
                width: parent.width - 48
                anchors.centerIn: parent
                spacing: 16
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    sourceSize: Qt.size(56, 56)
                    source: "qrc:/qt/qml/Quelt/Ui/Popups/assets/attention.svg"
                }
                Text {
                    objectName: "secureRecoverSecondText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                    text: Texts.encryption_recover_alert_second
                }
                // The safe answer comes first and is the prominent one.
                Kit.ButtonPrimary {
                    objectName: "secureRecoverSecondCloseButton"
                    width: parent.width
                    title: Texts.close
                    onPressed: secondConfirmation.visible = false
                }
                Kit.ButtonSecondaryAttention {
                    objectName: "secureRecoverReplaceButton"
                    width: parent.width
                    title: Texts.encryption_recover_alert_confirm
                    onPressed: {
                        secondConfirmation.visible = false
                        if (root.page === "exists")
                            root.viewModel.recover()
                    }
                }
            }
        }
    }

    Component {
        id: savedAlert
        Text {
            objectName: "secureServerSavedText"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
            text: Texts.encryption_save_to_synapse_success
        }
    }

    // Snack bars show inside the screen.
    SnackBarScope {
        anchors.fill: parent
        z: 3
        Item { id: snackAnchor }
    }

    // Copies through an invisible editor (no clipboard type in QtQuick).
    TextEdit {
        id: clipboardHelper
        visible: false
    }
}
