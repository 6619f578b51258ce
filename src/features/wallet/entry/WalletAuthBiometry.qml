import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// Unlocking the wallet password with biometrics: the check runs after the
// first frame and again on each tap of the icon.
Column {
    id: root
    objectName: "walletAuthBiometry"

    // A WalletAuthRequestModel.
    property QtObject model: null
    property bool isPopup: false
    readonly property bool face: model ? model.faceAvailable : false

    spacing: 16

    Component.onCompleted: Qt.callLater(() => { if (root.model) root.model.requestBiometry() })

    Image {
        objectName: "walletAuthBiometryIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        source: root.face ? "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/smile.svg"
                          : "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/touch.svg"
        sourceSize: Qt.size(56, 56)
        width: 56
        height: 56
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (root.model) root.model.requestBiometry()
        }
    }
    Text {
        objectName: "walletAuthBiometryText"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.face ? Texts.wallet_biometry_use_face : Texts.wallet_biometry_use_touch
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.titleMedium.font
        color: Theme.texts.titleMedium.color
    }
}
