import QtQuick
import Quelt.Navigation.Routes
import Quelt.Features.Logs

// The client's logs as the signed-in scope opens them: pushed over the home,
// so going back pops this page.
QueltLogs {
    id: root
    onBackRequested: AppNavigation.of(root).pop()
}
