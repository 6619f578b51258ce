import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The wallet already held other accounts: a notice, worded for Ever Wallet
// accounts when one of them is one, and Continue.
Item {
    id: root
    objectName: "walletAddNotice"

    // A WalletEntryFlow at its "notice" step.
    property QtObject flow: null
    readonly property bool ever: flow ? flow.everAccounts : false

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        spacing: 16

        Image {
            objectName: "walletAddNoticeIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/wallet.svg"
            sourceSize: Qt.size(56, 56)
            width: 56
            height: 56
        }
        Text {
            objectName: "walletAddNoticeTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.ever ? Texts.wallet_add_multi_ever_title : Texts.wallet_add_multi_other_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.titleLarge.font
            color: Theme.texts.titleLarge.color
        }
        Text {
            objectName: "walletAddNoticeDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.ever ? Texts.wallet_add_multi_ever_description : Texts.wallet_add_multi_other_description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.texts.bodyMedium.color
        }
        Kit.ButtonPrimary {
            objectName: "walletAddNoticeContinue"
            width: parent.width
            title: Texts.continue_word
            onPressed: if (root.flow) root.flow.continueMultiWallet()
        }
    }
}
