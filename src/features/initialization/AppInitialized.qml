import QtQuick
import Quelt.Features.Initialization
import Quelt.Features.Connectivity
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Ui as Ui

// The shell that lasts for the rest of the process: the authorization status
// picks the signed-in, signed-out or reload scope. A new status replaces the
// whole scope, its navigator and state with it.
Item {
    id: root

    property AppStartup startup: null

    objectName: "appInitialized"

    Component.onCompleted: console.debug("[AppInitialized] build")

    // The shell's own navigator, below the scopes' ones: window-wide alerts
    // such as the connection warning go on it, over whichever scope shows.
    RouteBuilder {
        id: shellRoutes
        context: root
        screens: ({ "shell": shell })
    }
    Component {
        id: shell
        // Warns over the signed-out screens while there is no network; the
        // signed-in screens say "Waiting to connect…" themselves.
        ConnectivityWrapper {
            objectName: "connectivityWrapper"
            anchors.fill: parent
            provider: root.startup ? root.startup.connectivity : null
            quiet: root.startup !== null && root.startup.scope === "signedIn"

            Loader {
                id: scopeLoader
                objectName: "scopeLoader"
                anchors.fill: parent
                // Read so that a new entry into the same scope builds it afresh.
                readonly property int generation: root.startup ? root.startup.scopeGeneration : 0
                sourceComponent: null
                onGenerationChanged: reload()
                Component.onCompleted: reload()

                function reload() {
                    sourceComponent = null
                    const scope = root.startup ? root.startup.scope : ""
                    sourceComponent = scope === "signedIn" ? signedIn
                                    : scope === "reload" ? reloading
                                    : signedOut
                }
            }
        }
    }
    Navigator {
        objectName: "shellNavigator"
        anchors.fill: parent
        initialRoute: "shell"
        routeFactory: (name, args) => name === "shell" ? shellRoutes.build(name, args, false) : null
    }

    // The signed-in scope appears once its checker lets it; a server home
    // page opened by the checker goes on the root navigator above it.
    Component {
        id: signedIn
        Item {
            id: checked
            readonly property var checker: root.startup ? root.startup.checker : null
            property string homePage

            Connections {
                target: checked.checker
                function onOpenHomePage(url) {
                    checked.homePage = url
                    rootNavigator.pushNamed("welcome_server_screen", url)
                }
            }
            RouteBuilder {
                id: rootRoutes
                context: checked
                screens: ({ "signed_in": checkedScope, "welcome_server_screen": homePageScreen })
            }
            Component {
                id: checkedScope
                Loader { sourceComponent: checked.checker && checked.checker.loading ? fullLoader : scope }
            }
            Component {
                id: homePageScreen
                Loader {
                    source: "qrc:/qt/qml/Quelt/Features/Welcome/WelcomeServerScreen.qml"
                    onLoaded: item.url = checked.homePage
                }
            }
            Navigator {
                id: rootNavigator
                objectName: "rootNavigator"
                anchors.fill: parent
                initialRoute: "signed_in"
                routeFactory: (name, args) => name === "signed_in" || name === "welcome_server_screen"
                                              ? rootRoutes.build(name, args, false) : null
            }
        }
    }
    Component { id: scope; AuthorizedUserScope {} }
    Component {
        id: fullLoader
        Rectangle {
            objectName: "initializeCheckerLoader"
            color: Theme.colors.bgPage
            Ui.AppProcess {
                width: parent.width
                anchors.centerIn: parent
                status: Ui.AppProcessStatus.Process
            }
        }
    }
    Component { id: signedOut; UnauthorizedUserScope { startup: root.startup } }
    Component { id: reloading; ReloadUserScope {} }
}
