import QtQuick
import Quelt.Core.Wm
import Quelt.Features.Wallet.Entry
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups

// What the wallet home's menu and add tab start: linking an Ethereum or Tron
// account, exporting the seed phrase and disconnecting a chain. Chains are
// "ever", "ethereum" and "tron". A removal's outcome is shown by
// `WalletManageReports`, so it is seen even when the removal took this item
// away with the wallet home.
Item {
    id: root
    objectName: "walletManageActions"

    // The chains the homeserver supports, as the home's set.
    property var availableChains: []
    readonly property QtObject model: provider.viewModel
    readonly property bool removing: model ? model.removing : false

    // A chain was disconnected; the home selects Everscale/Venom when it was
    // the selected one.
    signal chainDisconnected(string chain)

    ViewModelProvider { id: provider; name: "wallet_manage" }

    property Component _innerRoute: Component { DesktopPopupInnerRoute {} }
    property Component _addMenuPage: Component { WalletAddMenuPage {} }
    property Component _exportPage: Component { WalletHomeExportSeedPage {} }
    property Component _removePage: Component { WalletRemoveAlert {} }
    property bool _overlayShown: false

    // A link still running when the actions go ends unseen: its overlay
    // must not stay over the window.
    Component.onDestruction: if (_overlayShown) AppLoadingOverlay.hide()

    // A page of the wallet tab's popup navigator when the actions sit inside
    // one; otherwise a popup card over the window.
    function _push(page, properties) {
        const nearest = Nav.Navigation.of(root)
        const outermost = Nav.Navigation.rootOf(root)
        if (nearest && outermost && nearest !== outermost)
            return nearest.push(_innerRoute.createObject(null, { page: page, pageProperties: properties || {} }))
        return Popups.pushPopup(root, page, { properties: properties || {} })
    }

    function _showError(description) {
        Popups.showWarningAlert(root, { popup: true, title: Texts.common_error_title,
                                        description: description || Texts.common_error_description })
    }

    // The "+" tab.
    function addAccount() {
        if (!model || !model.hasAccount) {
            _showError()
            return
        }
        const offered = model.offeredChains(availableChains || [])
        if (offered.length === 0)
            return
        const menu = _push(_addMenuPage, { offered: offered })
        if (!menu)
            return
        menu.then(chain => {
            if (!chain || !root.model)
                return
            if (!root.model.hasSeed) {
                root._showError()
                return
            }
            const request = WalletEntry.walletAuthRequest(root, {
                navigatorPopup: true, usePasswordTitle: Texts.wallet_add_password_title })
            if (!request)
                return
            request.then(password => {
                if (password === undefined || password === null || !root.model)
                    return
                root.model.addAccount(chain, password)
            })
        })
    }

    // The menu's "Export seed phrase" and the Everscale/Venom dialog's export.
    function exportSeed() {
        if (!model || !model.hasSeed)
            return
        const request = WalletEntry.walletAuthRequest(root, { navigatorPopup: true })
        if (!request)
            return
        request.then(password => {
            if (password === undefined || password === null || !root.model)
                return
            root.model.exportSeed(password)
        })
    }

    // The menu's "Disconnect" for the selected chain.
    function disconnect(chain) {
        if (!model || !model.isLinked(chain))
            return
        const dialog = _push(_removePage, { chain: chain, onExport: () => root.exportSeed() })
        if (!dialog)
            return
        dialog.then(confirmed => {
            if (confirmed !== true || !root.model)
                return
            if (chain === "ever")
                WalletManageReports.watch(root.model.removeWallet(), root)
            else
                root.model.disconnect(chain)
        })
    }

    Connections {
        target: root.model
        function onSeedExported() { root._push(root._exportPage, { model: root.model }) }
        function onInvalidPassword() { Popups.showErrorAlert(root, Texts.wallet_add_error_invalid_password, true) }
        function onConnecting(chain) {
            root._overlayShown = true
            AppLoadingOverlay.show(root, Texts.wallet_connect_wallet_process_description,
                                   chain === "tron" ? Texts.wallet_connect_tron_process_title
                                                    : Texts.wallet_connect_ethereum_process_title)
        }
        function onAddFinished(ok) {
            if (root._overlayShown) {
                root._overlayShown = false
                AppLoadingOverlay.hide(root)
            }
        }
        function onChainDisconnected(chain) { root.chainDisconnected(chain) }
        function onFailed() { root._showError() }
    }
}
