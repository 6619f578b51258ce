import QtQuick
import Quelt.Core.Wm
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Auth
import Quelt.Features.Welcome

// The signed-out side: its own navigator starting at the welcome screen.
// A back action pops the navigator's top page, or closes the application on
// the first one.
Item {
    id: scope

    // Start-up's services; without them (a bare scope) every route is a
    // placeholder.
    property QtObject startup: null

    readonly property AppNavigator appNavigator: AppNavigator { navigator: signedOutNavigator }

    objectName: "unauthorizedUserScope"

    // Screens that read the route's arguments.
    readonly property var screensWithArguments: ["login", "login_password", "login_wallet", "signup_screen"]

    RouteBuilder {
        id: routes
        context: scope
        screens: scope.startup ? ({ "onboarding": welcome, "login": login, "login_password": loginPassword,
                                    "login_wallet": loginWallet, "signup_screen": signup }) : ({})
    }

    Component {
        id: welcome
        WelcomeScreen {
            id: welcomeScreen
            viewModel: scope.startup.makeWelcomeViewModel(welcomeScreen)
        }
    }

    Component {
        id: login
        LoginScreen {
            viewModel: loginModel.viewModel
            ssoScreen: authSso
            ViewModelProvider { id: loginModel; name: "login_screen" }
        }
    }

    Component {
        id: loginWallet
        LoginWallet {
            viewModel: loginWalletModel.viewModel
            ViewModelProvider { id: loginWalletModel; name: "login_wallet" }
        }
    }

    Component {
        id: authSso
        AuthSsoScreen {
            viewModel: authSsoModel.viewModel
            ViewModelProvider { id: authSsoModel; name: "auth_sso" }
        }
    }

    Component {
        id: signup
        SignupScreen {
            viewModel: signupModel.viewModel
            passwordScreen: signupPassword
            ssoScreen: authSso
            ViewModelProvider { id: signupModel; name: "signup_screen" }
        }
    }

    Component {
        id: signupPassword
        SignupPasswordScreen {
            viewModel: signupPasswordModel.viewModel
            ViewModelProvider { id: signupPasswordModel; name: "signup_password" }
        }
    }

    Component {
        id: loginPassword
        LoginPassword {
            viewModel: loginPasswordModel.viewModel
            ViewModelProvider { id: loginPasswordModel; name: "login_password" }
        }
    }

    Navigator {
        id: signedOutNavigator
        objectName: "signedOutNavigator"
        anchors.fill: parent
        initialRoute: "onboarding"
        routeFactory: (name, args) => {
            if (!RouteTables.isSignedOutRoute(name))
                return null
            const route = routes.build(name, args, false)
            if (scope.startup && scope.screensWithArguments.indexOf(name) >= 0)
                route.pageProperties = { routeArguments: args }
            return route
        }
    }

    function back() {
        if (signedOutNavigator.canPop())
            signedOutNavigator.pop()
        else
            Qt.quit()
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: scope.back()
    }
}
