import QtQuick
import Quelt.Core.Error
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Wallet.SendEthereum
import Quelt.Features.Wallet.SendTron
import Quelt.Features.Wallet.Send.Ever
import Quelt.Features.Wallet.SendManager

// Pushes the popups of one send to a chat member over the screen's item
// `context`, and tells the send when they went away.
WalletSendHostBase {
    id: host

    property Component _ethereum: Component { WalletSendEthereumPage {} }
    property Component _tron: Component { WalletSendTronPage {} }
    property Component _choice: Component { WalletSendSelectAccountPage {} }
    // "Connect your wallet": "Connect" closes the alert and opens the wallet
    // tab, where the wallet is added. The alert lies over the window, outside
    // the signed-in screens: their navigation is the one of the chat that
    // asked, handed in when the alert opens.
    property Component _noWallet: Component {
        NoWalletExceptionView {
            id: alert
            property var facade: null
            view: ({ text: Texts.bots_no_wallet_alert, connect: Texts.connect })
            context: QtObject {
                function connectWallet() {
                    const facade = alert.facade || AppNavigation.of(alert)
                    const navigator = Nav.Navigation.of(alert)
                    if (navigator)
                        navigator.pop()
                    if (facade)
                        facade.pushNamed("wallet_screen")
                }
            }
        }
    }
    property Component _postFailed: Component { WalletSendPostFailed {} }

    // Without a navigator nothing was pushed: the send hears so once it
    // waits for it.
    function _whenClosed(route, done) {
        if (route && route.then)
            route.then(done)
        else
            Qt.callLater(done)
    }

    // The page's session closes the popup 500 ms after a success and hands
    // the result over, also after the user closed it mid-send.
    function openEthereum(context, model) {
        const route = Popups.pushPopup(context, _ethereum, { properties: { model: model } })
        _whenClosed(route, () => host.pageClosed())
    }

    function openTron(context, model) {
        const route = Popups.pushPopup(context, _tron, { properties: { model: model } })
        _whenClosed(route, () => host.pageClosed())
    }

    // The Everscale/Venom popup reports through the model's session; the
    // route only says when it went away.
    function openEver(context, model) {
        _whenClosed(WalletSendEver.open(context, model), () => host.pageClosed())
    }

    function showError(context, text) {
        _whenClosed(Popups.showErrorAlert(context, text, true), () => host.alertClosed())
    }

    function openChoice(context, model) {
        const route = Popups.pushPopup(context, _choice, { properties: { model: model } })
        _whenClosed(route, result => host.choiceClosed(typeof result === "string" ? result : ""))
    }

    function showSelfNoWallet(context) {
        const route = Popups.showAlertBottom(context, _noWallet,
                                             { popup: true, childProperties: { facade: AppNavigation.of(context) } })
        _whenClosed(route, () => host.alertClosed())
    }

    function showUserNoWallet(context, text) {
        _whenClosed(Popups.showErrorAlert(context, text, true), () => host.alertClosed())
    }

    function showPostFailed(context, post) {
        _whenClosed(Popups.showAlertBottom(context, _postFailed, { popup: true, childProperties: { post: post } }),
                    () => host.alertClosed())
    }
}
