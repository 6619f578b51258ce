import QtQuick
import Quelt.Features.Initialization

// The home screen of the root view: the logo while start-up runs, the error
// page when it failed, the application shell once it succeeded.
Item {
    id: root

    property AppStartup startup: null

    objectName: "initialization"

    // The shell, with the scopes and the home it names, is compiled on the
    // engine's loader thread while start-up opens the accounts, instead of
    // with the root view before its first frame. Held here, it stays in the
    // engine's cache, so the loader below makes it at once; the logo stays
    // until it is compiled.
    readonly property url shellSource: "qrc:/qt/qml/Quelt/Features/Initialization/AppInitialized.qml"
    property Component shell: null
    readonly property int shellStatus: shell ? shell.status : Component.Null
    readonly property string phase: startup ? startup.phase : ""

    Component.onCompleted: {
        shell = Qt.createComponent(shellSource, Component.Asynchronous)
        if (root.startup)
            root.startup.start()
        show()
    }
    onPhaseChanged: show()
    onShellStatusChanged: show()

    function show() {
        if (root.phase === "success" && root.shellStatus === Component.Ready) {
            if (content.source !== root.shellSource)
                content.setSource(root.shellSource, { startup: root.startup })
            return
        }
        const failedNow = root.phase === "error" || (root.phase === "success" && root.shellStatus === Component.Error)
        if (failedNow && root.shellStatus === Component.Error)
            console.warn("The application shell cannot be made:", root.shell.errorString())
        const next = failedNow ? failed : loading
        if (content.sourceComponent !== next)
            content.sourceComponent = next
    }

    Loader {
        id: content
        anchors.fill: parent
    }

    Component { id: loading; LoadingScreen {} }
    Component { id: failed; InitializationError {} }
}
