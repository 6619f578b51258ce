import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// The import or create flow in its popup: the step the flow is at. The seed
// and password steps are drawn here; the flow's other steps come from
// `stepViews` (step name to Component), a spinner where none is given.
Item {
    id: root
    objectName: kind === "add" ? "walletAdd" : "walletCreate"

    // A WalletEntryFlow.
    property QtObject flow: null
    // "add" (import) or "create".
    property string kind: "add"
    property var stepViews: ({})
    readonly property string step: flow ? flow.step : "seed"

    signal finished()

    Connections {
        target: root.flow
        function onFinished() { root.finished() }
    }

    Component.onDestruction: if (flow) flow.forget()

    Loader {
        id: stepLoader
        objectName: "walletFlowStep"
        anchors.fill: parent
        focus: true
        sourceComponent: {
            if (root.step === "seed")
                return root.kind === "add" ? addSeed : createSeed
            if (root.step === "password")
                return root.kind === "add" ? addPassword : createPassword
            return root.stepViews[root.step] || progress
        }
    }

    Component {
        id: addSeed
        WalletAddSeed { onSubmitted: words => root.flow.submitSeed(words) }
    }
    Component {
        id: createSeed
        WalletCreateSeed { onSubmitted: words => root.flow.submitSeed(words) }
    }
    Component {
        id: addPassword
        WalletAddPassword {
            seed: root.flow ? root.flow.seed : []
            loading: root.flow ? root.flow.checking : false
            invalid: root.flow ? root.flow.invalidPassword : false
            limitExceeded: root.flow ? root.flow.limitExceeded : false
            onSubmitted: (seed, password) => root.flow.submitPassword(seed, password)
        }
    }
    Component {
        id: createPassword
        WalletCreatePassword {
            seed: root.flow ? root.flow.seed : []
            loading: root.flow ? root.flow.checking : false
            invalid: root.flow ? root.flow.invalidPassword : false
            limitExceeded: root.flow ? root.flow.limitExceeded : false
            onSubmitted: (seed, password) => root.flow.submitPassword(seed, password)
        }
    }
    Component {
        id: progress
        Item {
            objectName: "walletFlowProgress"
            Kit.CircularProgress { anchors.centerIn: parent; size: 40; color: Theme.primary }
        }
    }
}
