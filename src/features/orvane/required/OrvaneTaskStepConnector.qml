import QtQuick

// The bar between two steps: green where a step is done, grey where not,
// blending from one to the other between a done and an undone step.
Rectangle {
    id: connector
    property bool aboveCompleted: false
    property bool belowCompleted: false
    // How the bar is drawn, for whoever looks at it from outside.
    readonly property string kind: aboveCompleted && belowCompleted ? "completed"
                                   : aboveCompleted ? "completedToOpen"
                                   : belowCompleted ? "openToCompleted" : "open"

    width: 4
    radius: 2
    gradient: Gradient {
        GradientStop { position: 0; color: connector.aboveCompleted ? OrvaneColors.completed : OrvaneColors.notCompleted }
        GradientStop { position: 1; color: connector.belowCompleted ? OrvaneColors.completed : OrvaneColors.notCompleted }
    }
}
