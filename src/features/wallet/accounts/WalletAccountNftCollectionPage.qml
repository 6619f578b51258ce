import QtQuick
import Quelt.Ui.Popups

// The popup page of one NFT collection.
DesktopPopup {
    id: page
    property var collection: ({})
    showClose: true
    body: Component {
        WalletAccountNftCollection { collection: page.collection }
    }
}
