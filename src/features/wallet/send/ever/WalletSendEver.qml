pragma Singleton
import QtQuick
import Quelt.Ui.Popups

// Opens the send popup of an Everscale/Venom account over a
// WalletSendEverPageModel the opener made and keeps. The route completes
// with the result after a success (nothing when closed), but the opener
// should take the result from `model.session.finished`, which also
// delivers a transfer that completed after the user closed the popup.
QtObject {
    property Component _page: Component { WalletSendEverPage {} }

    function open(context, model) {
        return Popups.pushPopup(context, _page, { properties: { model: model } })
    }
}
