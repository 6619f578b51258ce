import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Kit

// The transfer went out but its message did not reach the room: "Retry"
// posts the very same message again (no second transfer) and closes this.
Column {
    id: root
    objectName: "walletSendPostFailed"
    property QtObject post: null
    spacing: 16

    Text {
        objectName: "walletSendPostFailedText"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: Texts.wallet_send_post_failed
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    Kit.ButtonPrimary {
        objectName: "walletSendPostRetry"
        width: root.width
        title: Texts.retry
        onPressed: {
            if (root.post)
                root.post.retry()
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
        }
    }
}
