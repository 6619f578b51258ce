import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// The import or create flow in its popup: the step the flow is at. The seed,
// password, biometry offer, progress, notice and error steps are drawn
// here; `stepViews` (step name to Component) replaces any of the last four
// and adds others, a spinner standing for a step nobody draws.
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
            return root.stepViews[root.step] || ownSteps[root.step] || progress
        }
    }

    readonly property var ownSteps: ({ biometry: biometry, process: process, notice: notice, error: failure })

    Component {
        id: biometry
        WalletAddBiometry { flow: root.flow }
    }
    Component {
        id: process
        WalletAddProcess {}
    }
    Component {
        id: notice
        WalletAddMultiNotification { flow: root.flow }
    }
    Component {
        id: failure
        WalletAddError { flow: root.flow; kind: root.kind }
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
