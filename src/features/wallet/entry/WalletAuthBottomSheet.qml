import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The frame of the wallet-password request. Popup form: the content with
// 12 px below. Sheet form: the content in a rounded box, a Close button
// under it that closes without a result.
Item {
    id: root
    objectName: "walletAuthFrame"

    property bool isPopup: false
    default property alias content: holder.data

    signal closeRequested()

    implicitHeight: isPopup ? holder.childrenRect.height + 12
                            : box.height + 8 + closeButton.height + 16

    Rectangle {
        id: box
        visible: !root.isPopup
        x: 12
        width: root.width - 24
        height: holder.childrenRect.height + 48
        radius: 16
        color: Theme.colors.bgPage
    }
    Item {
        id: holder
        x: root.isPopup ? 0 : 24
        y: root.isPopup ? 0 : 24
        width: root.isPopup ? root.width : root.width - 48
        height: childrenRect.height
    }
    Kit.ButtonSecondary {
        id: closeButton
        objectName: "walletAuthClose"
        visible: !root.isPopup
        x: 12
        y: box.height + 8
        width: root.width - 24
        title: Texts.close
        onPressed: root.closeRequested()
    }
}
