pragma Singleton
import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups

// Tells the user how a wallet removal ended, also when the view that started
// it went with the wallet: removing the wallet clears the account that the
// wallet tab shows. The alert opens over the window.
QtObject {
    function watch(removal, context) {
        const navigator = Popups.appNavigator(context)
        if (!removal || !navigator)
            return
        const report = failed => {
            if (!failed || failed.length === 0 || !navigator)
                return
            const at = navigator.currentItem
            if (!at)
                return
            Popups.showWarningAlert(at, { popup: true, title: Texts.common_error_title,
                                          description: Texts.common_error_description + "\n\n" + failed.join("\n") })
        }
        if (!removal.running)
            report(removal.failedSteps)
        else
            removal.finished.connect(report)
    }
}
