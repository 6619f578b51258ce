import QtQuick
import Quelt.Core.Wm
import Quelt.Navigation.Routes
import Quelt.Features.Security

// The key backup screen as the signed-in scope opens it: pushed over the
// home, so closing it goes back one page.
SecureBootstrapScreen {
    id: root
    viewModel: secureModel.viewModel
    onCloseRequested: AppNavigation.of(root).pop()
    ViewModelProvider { id: secureModel; name: "secure_screen" }
}
