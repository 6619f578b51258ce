import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups as Popups

// The drawer's accounts section: the signed-in accounts (when there are
// several), placeholder rows while their profiles load, a row for each
// account that has to sign in again, and "Add account".
Column {
    id: root

    property QtObject viewModel: null

    objectName: "drawerAccounts"
    width: parent ? parent.width : implicitWidth

    Item { width: 1; height: 12 }

    Repeater {
        objectName: "drawerAccountRows"
        model: root.viewModel && root.viewModel.showAccountRows ? root.viewModel.accounts : []
        AccountsItem {
            objectName: "drawerAccount_" + modelData.userId
            width: root.width
            name: modelData.name
            userId: modelData.userId
            selected: modelData.selected
            avatarUrl: modelData.avatarUrl
            unreadCount: modelData.unread
            unreadText: modelData.unreadText
            onTapped: if (!modelData.selected) root.viewModel.switchAccount(modelData.clientName)
        }
    }

    Popups.Shimmer {
        objectName: "drawerAccountsShimmer"
        width: root.width
        height: placeholders.implicitHeight
        visible: root.viewModel !== null && root.viewModel.showAccountRows && root.viewModel.loadingCount > 0
        running: visible
        Column {
            id: placeholders
            width: parent.width
            Repeater {
                model: root.viewModel && root.viewModel.showAccountRows ? Math.max(0, root.viewModel.loadingCount) : 0
                Popups.ListItemShimmer {
                    small: true
                    insets: ({left: 12, top: 8, right: 12, bottom: 8})
                }
            }
        }
    }

    // Accounts kept on this device whose data could not be opened.
    Repeater {
        objectName: "drawerSignInAgainRows"
        model: root.viewModel ? root.viewModel.accountsToSignInAgain : []
        AppDrawerMenuItem {
            objectName: "drawerSignInAgain_" + modelData
            width: root.width
            title: root.viewModel.signInAgainTitle(modelData)
            iconCodePoint: 0xE923
            onTapped: root.viewModel.signInAgain(modelData)
        }
    }

    AppDrawerMenuItem {
        objectName: "drawerAddAccount"
        width: root.width
        title: Texts.profile_accounts_add
        iconCodePoint: 0xE95C
        onTapped: root.viewModel.addAccount()
    }

    Item { width: 1; height: 12 }
    Rectangle { width: root.width; height: 1; color: Theme.colors.slot145 }
    Item { width: 1; height: 12 }
}
