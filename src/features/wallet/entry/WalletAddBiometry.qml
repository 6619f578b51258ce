import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The offer to switch biometric unlock on before the key is added: face or
// fingerprint wording; either button goes on with the flow.
Item {
    id: root
    objectName: "walletAddBiometry"

    // A WalletEntryFlow at its "biometry" step.
    property QtObject flow: null
    readonly property bool face: flow ? flow.useFaceBiometry : false

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        spacing: 16

        Image {
            objectName: "walletAddBiometryIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            source: root.face ? "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/smile.svg"
                              : "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/touch.svg"
            sourceSize: Qt.size(56, 56)
            width: 56
            height: 56
        }
        Text {
            objectName: "walletAddBiometryTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.face ? Texts.wallet_add_biometry_enable_face_title : Texts.wallet_add_biometry_enable_touch_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.titleLarge.font
            color: Theme.texts.titleLarge.color
        }
        Text {
            objectName: "walletAddBiometryDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.face ? Texts.wallet_add_biometry_enable_face_description
                            : Texts.wallet_add_biometry_enable_touch_description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.texts.bodyMedium.color
        }
        Kit.ButtonPrimary {
            objectName: "walletAddBiometryEnable"
            width: parent.width
            title: root.face ? Texts.wallet_add_biometry_enable_face_submit : Texts.wallet_add_biometry_enable_touch_submit
            onPressed: if (root.flow) root.flow.enableBiometry(true)
        }
        Kit.ButtonSecondary {
            objectName: "walletAddBiometryNotNow"
            width: parent.width
            title: Texts.wallet_add_biometry_enable_no
            onPressed: if (root.flow) root.flow.enableBiometry(false)
        }
    }
}
