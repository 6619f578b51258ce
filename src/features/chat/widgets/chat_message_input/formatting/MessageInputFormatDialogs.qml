pragma Singleton
import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Chat.Formatting

// Opens the text dialog as a bottom sheet. Each function returns the sheet's
// route: `route.then(text => ...)` runs with the accepted text, or with
// `undefined` when the sheet was dismissed.
QtObject {
    id: dialogs

    property Component _dialog: Component { MessageInputFormatDialog {} }

    // `normalize` (optional) turns the entered text into the one to accept,
    // or into "" to refuse it.
    function show(context, title, hint, submitTitle, normalize) {
        return Popups.showAlertBottom(context, _dialog, {
            padding: { left: 16, top: 24, right: 16, bottom: 16 },
            childProperties: { title: title, hint: hint, submitTitle: submitTitle, normalize: normalize || null }
        })
    }

    // Asks for a link's address; only http, https and mailto addresses are
    // accepted (an address without a scheme gets "https://").
    function showLink(context) {
        return show(context, Texts.message_input_format_link_dialog_title, Texts.message_input_format_link_dialog_hint,
                    Texts.message_input_format_link_dialog_submit_title, text => FormatLinks.normalize(text))
    }
}
