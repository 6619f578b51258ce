import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Orvane

// The participant step's sheet: the Venom Network address typed or filled
// from the wallet, sent with "Confirm".
OrvaneModal {
    id: sheet
    objectName: "orvaneModalConnectWallet"
    readonly property alias vm: formModel

    title: Texts.orvane_required_task_participant_title
    image: "assets/images/orvane/task_confirm_wallet_dark.png"
    richDescription: "<span style=\"color:" + OrvaneColors.text + "\">"
                     + escapeHtml(Texts.orvane_required_task_participant_description_prefix) + "</span>"
                     + "<span style=\"color:" + OrvaneColors.completed + "\">"
                     + escapeHtml(Texts.orvane_required_task_participant_description) + "</span>"
                     + "<span style=\"color:" + OrvaneColors.text + "\">"
                     + escapeHtml(Texts.orvane_required_task_participant_description_suffix) + "</span>"

    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    OrvaneConnectWalletModel {
        id: formModel
        onFieldTextChanged: {
            if (input.text !== formModel.fieldText)
                input.text = formModel.fieldText
        }
        onFieldFocusDropped: sheet.forceActiveFocus()
        onCloseRequested: sheet.finish(undefined)
    }
    onOpened: input.forceActiveFocus()

    Column {
        width: parent.width
        spacing: 12

        Rectangle {
            objectName: "orvaneAddressField"
            width: parent.width
            height: 52
            radius: 12
            color: OrvaneColors.field
            TextInput {
                id: input
                objectName: "orvaneAddressInput"
                anchors { left: parent.left; leftMargin: 16; right: clearButton.left; rightMargin: 8;
                          verticalCenter: parent.verticalCenter }
                enabled: !formModel.isSubmitting
                clip: true
                font: Theme.texts.bodyLarge.font
                color: OrvaneColors.text
                selectByMouse: true
                onTextEdited: formModel.edit(text)
                Text {
                    anchors.fill: parent
                    visible: input.text === ""
                    text: Texts.orvane_required_task_participant_field
                    textFormat: Text.PlainText
                    font: input.font
                    color: OrvaneColors.textSecondary
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Item {
                id: clearButton
                objectName: "orvaneAddressClear"
                width: 40
                height: 40
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                QueltIcon {
                    anchors.centerIn: parent
                    family: "AppIcons16"
                    codePoint: 0xE907
                    color: OrvaneColors.textSecondary
                }
                TapHandler {
                    onTapped: {
                        input.text = ""
                        formModel.clear()
                    }
                }
            }
        }

        Text {
            objectName: "orvaneAddressError"
            visible: formModel.error !== ""
            width: parent.width
            text: formModel.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodySmall.font
            color: OrvaneColors.error
        }

        OrvaneModalButton {
            objectName: "orvaneAddressConfirm"
            width: parent.width
            label: Texts.orvane_required_task_participant_action
            disabled: formModel.isSubmitting || !formModel.isValid
            loading: formModel.isSubmitting
            onTapped: formModel.submit()
        }

        Row {
            width: parent.width
            spacing: 12
            Rectangle { width: (parent.width - orText.width - 24) / 2; height: 1; color: OrvaneColors.divider
                        anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: orText
                text: Texts.or_
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: OrvaneColors.textSecondary
            }
            Rectangle { width: (parent.width - orText.width - 24) / 2; height: 1; color: OrvaneColors.divider
                        anchors.verticalCenter: parent.verticalCenter }
        }

        OrvaneModalButton {
            objectName: "orvaneAddressFill"
            width: parent.width
            label: Texts.orvane_required_task_participant_action_alter
            onTapped: formModel.fillFromWallet()
        }
    }
}
