import QtQuick
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Entry

// "Confirm transaction": asks for the wallet password and reports it. A
// dismissed request reports nothing; so does one that answers after this
// button went away. One request at a time.
Kit.ButtonPrimary {
    id: root
    objectName: "walletSendConfirm"

    property bool asking: false
    // Asks for the password over the given item; answers an object with
    // `then(password => …)`, or nothing when it cannot ask.
    property var askPassword: item => WalletEntry.walletAuthRequest(item, {})
    // Outlives this button inside the pending request's callback.
    readonly property var life: ({ alive: true })

    signal confirmed(string password)

    title: Texts.wallet_send_confirm

    Component.onDestruction: life.alive = false

    onPressed: {
        if (asking || isDisabled)
            return
        const route = root.askPassword ? root.askPassword(root) : null
        if (!route)
            return
        asking = true
        const button = root
        const life = root.life
        route.then(password => {
            if (!life.alive)
                return
            button.asking = false
            if (typeof password === "string")
                button.confirmed(password)
        })
    }
}
