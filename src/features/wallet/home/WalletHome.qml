import QtQuick
import QtQuick as QQ
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Accounts

// The wallet home: the chain tabs, the selected chain's account view and
// the header menu (hide or show balances, export the seed, disconnect).
// Adding a chain, the seed export and disconnecting are the manage actions'
// flows; the home only starts them.
DesktopPopup {
    id: root
    objectName: "walletHome"

    // A WalletHomeModel; from the view-model provider unless given.
    property QtObject model: provider.viewModel
    readonly property string selectedChain: model ? model.selectedChain : "ever"
    readonly property var availableChains: model ? model.availableChains : ["ever"]
    // The manage actions (the add, export and disconnect flows), held by
    // the wallet tab so that a removal which brings the onboarding back
    // still reports how it ended; null does nothing.
    property var manage: null
    property var menu: null

    title: Texts.main_menu_wallet
    actions: [{ icon: 0xE94C, family: "AppIcons24", objectName: "walletHomeMore", onPressed: position => root.openMenu(position, true) }]
    fullScreenActions: [{ icon: 0xE94C, family: "AppIcons24", objectName: "walletHomeMoreFull", onPressed: () => root.openMenu(undefined, false) }]

    function selectChain(chain) {
        if (model)
            model.selectChain(chain)
    }

    function copyWithMessage(message, text) {
        if (!model)
            return
        model.copyText(text)
        Popups.showCopySnackBar(root, message)
    }

    function menuItems() {
        const hidden = model ? model.balanceHidden : false
        return [
            { title: hidden ? Texts.wallet_menu_show_balance : Texts.wallet_menu_hide_balance,
              icon: hidden ? 0xE924 : 0xE927, iconFamily: "AppIcons24",
              onPressed: () => { root.closeMenu(); if (root.model) root.model.toggleBalanceVisible() } },
            { title: Texts.wallet_menu_export_seed, icon: 0xE923, iconFamily: "AppIcons24",
              onPressed: () => { root.closeMenu(); if (root.model && root.model.hasAccount && root.manage) root.manage.exportSeed() } },
            { title: Texts.wallet_menu_disconnect, icon: 0xE944, iconFamily: "AppIcons24", attention: true,
              onPressed: () => { root.closeMenu(); if (root.manage) root.manage.disconnect(root.selectedChain) } },
        ]
    }

    // In the card form the menu opens at the height of the tap (52 px
    // down when the tap gives none), its right edge under the header
    // button's; covering the window it opens 52 px down, 16 px from the
    // right edge.
    function openMenu(position, modal) {
        closeMenu()
        const window = root.Window.window
        if (!window)
            return
        const tapped = modal && position && position.y !== undefined
        const top = tapped ? position.y : 52
        const right = tapped ? Math.max(0, window.width - (position.x + 48)) : 16
        menu = menuOverlay.createObject(window.contentItem, { items: menuItems(), edgeRight: right, edgeTop: top })
        menu.hide.connect(root.closeMenu)
    }

    function closeMenu() {
        if (menu) {
            menu.destroy()
            menu = null
        }
    }

    Component.onDestruction: closeMenu()

    ViewModelProvider { id: provider; name: "wallet_home" }

    Component {
        id: menuOverlay
        DesktopContextMenuFixedPositionOverlay { objectName: "walletHomeMenu"; z: 10000 }
    }

    CircularProgress {
        objectName: "walletHomeProgress"
        anchors.centerIn: parent
        visible: !root.model || !root.model.hasAccount
        color: Theme.colors.slot61
    }

    Flickable {
        id: scroller
        objectName: "walletHomeScroll"
        visible: root.model !== null && root.model.hasAccount
        width: parent.width
        height: root.height - root.padTop
        contentHeight: body.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: scroller.width
            spacing: 12

            Row {
                id: tabRow
                objectName: "walletHomeTabs"
                height: 32
                Repeater {
                    model: root.model ? root.model.tabs : []
                    WalletAccountTab {
                        objectName: "walletHomeTab_" + modelData.chain
                        title: modelData.title
                        selected: root.model !== null && index === root.model.highlighted
                        onTapped: root.model.selectTab(index)
                    }
                }
                WalletAccountTabAdd {
                    objectName: "walletHomeTabAdd"
                    visible: root.model !== null && root.model.canAdd
                    onTapped: {
                        if (root.manage)
                            root.manage.addAccount()
                    }
                }
            }

            // One view per chain; the selected one fades in over 200 ms while
            // the previous one fades out. A view is made when it is selected
            // and dropped once faded out.
            Item {
                id: views
                width: parent.width
                height: Math.max(everView.shownHeight, ethView.shownHeight, tronView.shownHeight)

                ChainView {
                    id: everView
                    chain: "ever"
                    sourceComponent: Component {
                        WalletAccountEverBody {
                            width: views.width
                            // Made anew each time the tab is shown, which
                            // counts the NFTs again.
                            model: root.model ? root.model.makeEverAccount() : null
                            hidden: root.model ? root.model.everHidden : false
                            copyAction: (message, text) => root.copyWithMessage(message, text)
                        }
                    }
                }
                ChainView {
                    id: ethView
                    chain: "ethereum"
                    sourceComponent: Component {
                        WalletAccountEthBody {
                            width: views.width
                            provider: root.model ? root.model.ethereum : null
                            hidden: root.model ? root.model.etherHidden : false
                            copyAction: (message, text) => root.copyWithMessage(message, text)
                        }
                    }
                }
                ChainView {
                    id: tronView
                    chain: "tron"
                    sourceComponent: Component {
                        WalletAccountTronBody {
                            width: views.width
                            provider: root.model ? root.model.tron : null
                            hidden: root.model ? root.model.tronHidden : false
                            copyAction: (message, text) => root.copyWithMessage(message, text)
                        }
                    }
                }
            }
        }
    }

    component ChainView: QQ.Loader {
        property string chain
        readonly property bool selected: root.selectedChain === chain
        readonly property real shownHeight: item && selected ? item.implicitHeight : 0
        objectName: "walletHomeView_" + chain
        width: parent.width
        active: selected || opacity > 0
        opacity: selected ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
