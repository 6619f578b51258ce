import QtQuick
import QtQuick.Controls.Basic
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Browser.TonConnect

// The signed-in window's TON Connect sheets: who asks to connect and from
// which host its manifest came, why a connection cannot be made, a
// transaction's messages with the password, a sign-data request (declined),
// and the notices of refused requests.
Item {
    id: root
    objectName: "tonConnectSheets"

    property TonConnectSheets sheets: host.sheets
    readonly property string shown: sheets ? sheets.sheet : ""

    anchors.fill: parent

    TonConnectSheetsHost { id: host }

    Connections {
        target: root.sheets
        function onNotice(text) { root.showNotice(text) }
    }

    // Also for a scope that makes this view at its first notice and so hands
    // that one on itself.
    function showNotice(text) {
        noticeText.text = text
        notice.visible = true
        noticeTimer.restart()
    }

    Popup {
        id: popup
        objectName: "tonConnectSheet"
        parent: root
        visible: root.shown !== ""
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(420, root.width - 32)
        padding: 24
        background: Rectangle { color: Theme.colors.slot13; radius: 16 }
        onVisibleChanged: if (!visible) password.text = ""

        contentItem: Column {
            spacing: 12

            Row {
                spacing: 12
                width: parent.width
                Kit.CircleImage {
                    objectName: "tonConnectIcon"
                    width: 48
                    height: 48
                    visible: root.sheets !== null && root.sheets.iconSource !== ""
                    source: visible ? root.sheets.iconSource : ""
                }
                Text {
                    objectName: "tonConnectTitle"
                    width: parent.width - 60
                    anchors.verticalCenter: parent.verticalCenter
                    text: !root.sheets ? "" : root.shown === "connect" || root.shown === "unavailable"
                          ? Texts.tonconnect_connect_title(root.sheets.dappName)
                          : root.shown === "transaction" ? Texts.tonconnect_transaction_title(root.sheets.dappName)
                          : Texts.tonconnect_sign_data_title(root.sheets.dappName)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.headlineMedium.font
                    color: Theme.texts.headlineMedium.color
                }
            }
            Text {
                objectName: "tonConnectHost"
                width: parent.width
                visible: root.sheets !== null && root.sheets.dappHost !== ""
                text: root.sheets ? Texts.tonconnect_connect_from(root.sheets.dappHost) : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
            Text {
                objectName: "tonConnectReason"
                width: parent.width
                visible: root.shown === "unavailable"
                text: root.sheets ? root.sheets.reason : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
            }
            Text {
                objectName: "tonConnectAccount"
                width: parent.width
                visible: root.shown !== "unavailable"
                text: root.sheets ? Texts.tonconnect_account + ": " + root.sheets.account : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
            Text {
                objectName: "tonConnectNetwork"
                width: parent.width
                visible: text !== ""
                text: root.sheets && root.sheets.network !== ""
                      ? Texts.tonconnect_network + ": " + root.sheets.network : ""
                textFormat: Text.PlainText
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
            Text {
                objectName: "tonConnectValidUntil"
                width: parent.width
                visible: text !== ""
                text: root.sheets && root.sheets.validUntil !== ""
                      ? Texts.tonconnect_valid_until(root.sheets.validUntil) : ""
                textFormat: Text.PlainText
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
            Repeater {
                model: root.shown === "transaction" ? root.sheets.messages : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "tonConnectMessage" + index
                    width: popup.availableWidth
                    height: message.implicitHeight + 16
                    radius: 8
                    color: Theme.colors.slot14
                    Column {
                        id: message
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 2
                        Text {
                            width: parent.width
                            text: Texts.wallet_menu_address + ": " + modelData.address
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font: Theme.texts.bodyMedium.font
                            color: Theme.texts.bodyMedium.color
                        }
                        Text {
                            width: parent.width
                            text: Texts.amount + ": " + modelData.amount
                            textFormat: Text.PlainText
                            font: Theme.texts.bodyMedium.font
                            color: Theme.texts.bodyMedium.color
                        }
                        Text {
                            visible: modelData.payload
                            text: Texts.tonconnect_message_payload
                            font: Theme.texts.bodyMedium.font
                            color: Theme.texts.bodyMedium.color
                        }
                        Text {
                            visible: modelData.stateInit
                            text: Texts.tonconnect_message_state_init
                            font: Theme.texts.bodyMedium.font
                            color: Theme.texts.bodyMedium.color
                        }
                    }
                }
            }
            Text {
                width: parent.width
                visible: root.shown === "signData"
                text: Texts.tonconnect_sign_data_unsupported
                wrapMode: Text.Wrap
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
            Kit.PasswordTextField {
                id: password
                objectName: "tonConnectPassword"
                width: parent.width
                visible: root.shown === "transaction"
                titleText: Texts.password
                textInputAction: Qt.EnterKeyGo
                onSubmit: root.sheets.approve(password.text)
            }
            Text {
                objectName: "tonConnectError"
                width: parent.width
                visible: text !== ""
                text: root.sheets ? root.sheets.error : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot104
            }
            Row {
                spacing: 12
                width: parent.width
                Kit.ButtonSecondary {
                    objectName: "tonConnectReject"
                    width: (parent.width - 12) / 2
                    title: root.shown === "unavailable" ? Texts.close : Texts.tonconnect_reject
                    isDisabled: root.sheets !== null && root.sheets.busy
                    onPressed: root.sheets.reject()
                }
                Kit.ButtonPrimary {
                    objectName: "tonConnectAllow"
                    width: (parent.width - 12) / 2
                    visible: root.shown !== "signData" && root.shown !== "unavailable"
                    title: root.shown === "connect" ? Texts.tonconnect_allow : Texts.confirm
                    isDisabled: root.sheets !== null && root.sheets.busy
                    onPressed: root.shown === "connect" ? root.sheets.allow() : root.sheets.approve(password.text)
                }
            }
        }
    }

    Rectangle {
        id: notice
        objectName: "tonConnectNotice"
        visible: false
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
        width: Math.min(420, root.width - 32)
        height: noticeText.implicitHeight + 24
        radius: 8
        color: Theme.colors.slot14
        Text {
            id: noticeText
            objectName: "tonConnectNoticeText"
            anchors { fill: parent; margins: 12 }
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.texts.bodyMedium.color
        }
        Timer {
            id: noticeTimer
            interval: 4000
            onTriggered: notice.visible = false
        }
    }
}
