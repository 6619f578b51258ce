import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The network a transfer goes over: its picture and name. Not tappable.
WalletSendFieldBox {
    id: root
    objectName: "walletSendAccountField"

    property string networkName
    property url networkImage

    label: Texts.wallet_send_field_account

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Image {
            objectName: "networkImage"
            width: 56
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            source: root.networkImage
            sourceSize: Qt.size(112, 64)
            fillMode: Image.PreserveAspectFit
        }
        Text {
            objectName: "networkName"
            anchors.verticalCenter: parent.verticalCenter
            text: root.networkName
            textFormat: Text.PlainText
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
    }
}
