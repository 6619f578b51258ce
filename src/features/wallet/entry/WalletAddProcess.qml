import QtQuick
import Quelt.Texts
import Quelt.Ui as Kit

// While the key is added, the address bound and the chat login stored.
Item {
    objectName: "walletAddProcess"

    Kit.AppProcess {
        objectName: "walletAddProcessIndicator"
        width: Math.min(336, parent.width - 32)
        anchors.centerIn: parent
        status: Kit.AppProcessStatus.Process
        title: Texts.common_process_title
        description: Texts.common_process_description
    }
}
