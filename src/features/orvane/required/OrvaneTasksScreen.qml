import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Features.Orvane

// "orvane_screen": the five first steps as a track beside a list, kept
// current while the page is open; a tap opens the step's sheet, the wallet
// or the room.
Rectangle {
    id: page
    objectName: "orvaneTasksScreen"
    color: OrvaneColors.page

    property var routeArguments: ({})
    readonly property alias vm: tasksModel
    readonly property int rowHeight: 72

    OrvaneTasksModel {
        id: tasksModel
        onModalRequested: (kind, link) => page.openModal(kind, link)
        onReplaceRequested: route => {
            const facade = AppNavigation.of(page)
            if (facade)
                facade.pushReplacementNamed(route)
        }
        onGoHomeRequested: {
            const facade = AppNavigation.of(page)
            if (facade)
                facade.goHome()
        }
        onRefreshEnded: flick.refreshing = false
    }
    Component.onCompleted: Qt.callLater(tasksModel.firstFrame)
    Component.onDestruction: tasksModel.dispose()

    function titleOf(type) {
        switch (type) {
        case "wallet": return Texts.orvane_required_task_wallet_title
        case "participant": return Texts.orvane_required_task_participant_title
        case "room1": return Texts.orvane_required_task_room1_title
        case "room2": return Texts.orvane_required_task_room2_title
        case "room3": return Texts.orvane_required_task_room3_title
        }
        return ""
    }
    function descriptionOf(task) {
        switch (task.type) {
        case "wallet": return Texts.orvane_required_task_wallet_description
        case "participant": return task.address !== "" ? task.addressShort
                                                       : Texts.orvane_required_task_participant_description
        case "room1": return Texts.orvane_required_task_room1_description
        case "room2": return Texts.orvane_required_task_room2_description
        case "room3": return Texts.orvane_required_task_room3_description
        }
        return ""
    }

    // The open sheet, if any.
    property var modal: null
    function openModal(kind, link) {
        let component = null
        switch (kind) {
        case "wallet": component = createWallet; break
        case "participant": component = connectWallet; break
        case "room1": component = joinRoom1; break
        case "room2": component = joinRoom2; break
        default: component = joinRoom3; break
        }
        const sheet = component.createObject(page, { link: link, host: page })
        page.modal = sheet
        sheet.finished.connect(result => {
            if (kind === "wallet")
                tasksModel.walletModalClosed(result === true)
        })
        sheet.closed.connect(() => {
            if (page && page.modal === sheet)
                page.modal = null
            if (sheet)
                sheet.destroy()
        })
        sheet.open()
    }

    Component { id: createWallet; OrvaneModalCreateWallet {} }
    Component { id: connectWallet; OrvaneModalConnectWallet {} }
    Component { id: joinRoom1; OrvaneModalJoinRoom1 {} }
    Component { id: joinRoom2; OrvaneModalJoinRoom2 {} }
    Component { id: joinRoom3; OrvaneModalJoinRoom3 {} }

    OrvaneAppBar {
        id: bar
        objectName: "orvaneTasksAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Texts.orvane_required_app_bar_title
    }

    Flickable {
        id: flick
        objectName: "orvaneTasksScroll"
        property bool refreshing: false
        // The rows' tap handlers would still see presses on an open sheet.
        enabled: page.modal === null
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        contentHeight: content.height + 48
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: {
            if (contentY < -64 && !refreshing) {
                refreshing = true
                tasksModel.refresh()
            }
        }

        Column {
            id: content
            width: Math.min(flick.width - 48, 560)
            x: (flick.width - width) / 2
            y: 16
            spacing: 24

            OrvaneBanner {
                objectName: "orvaneTasksBanner"
                width: parent.width
                text: Texts.orvane_required_banner
                image: "assets/images/orvane/orvane_onboarding_logo.png"
            }

            // Nothing could be read yet: said in words, as on the other
            // quest pages, instead of an empty track.
            OrvaneErrorView {
                objectName: "orvaneTasksError"
                visible: tasksModel.hasError
                width: parent.width
                questApiMissing: tasksModel.questApiMissing
                onRetry: tasksModel.refresh()
            }

            Row {
                objectName: "orvaneTasks"
                visible: !tasksModel.hasError
                width: parent.width
                spacing: 16

                Column {
                    id: track
                    objectName: "orvaneTasksSteps"
                    width: 48
                    Repeater {
                        model: tasksModel.tasks
                        delegate: Item {
                            required property var modelData
                            required property int index
                            width: 48
                            height: page.rowHeight
                            OrvaneTaskIcon {
                                objectName: "orvaneTaskIcon_" + modelData.type
                                anchors.centerIn: parent
                                status: modelData.status
                                image: modelData.image
                                onTapped: tasksModel.tap(index)
                            }
                            OrvaneTaskStepConnector {
                                objectName: "orvaneConnector_" + index
                                visible: index < tasksModel.tasks.length - 1
                                anchors { horizontalCenter: parent.horizontalCenter; top: parent.verticalCenter;
                                          topMargin: 28 }
                                height: page.rowHeight - 56
                                aboveCompleted: modelData.status === "completed"
                                belowCompleted: index < tasksModel.tasks.length - 1
                                                && tasksModel.tasks[index + 1].status === "completed"
                            }
                        }
                    }
                }

                Column {
                    objectName: "orvaneTasksList"
                    width: parent.width - track.width - parent.spacing
                    Repeater {
                        model: tasksModel.tasks
                        delegate: OrvaneTasksListItem {
                            required property var modelData
                            required property int index
                            objectName: "orvaneTaskRow_" + modelData.type
                            width: parent.width
                            height: page.rowHeight
                            title: page.titleOf(modelData.type)
                            description: page.descriptionOf(modelData)
                            status: modelData.status
                            isLast: index === tasksModel.tasks.length - 1
                            onTapped: tasksModel.tap(index)
                        }
                    }
                }
            }
        }
    }
}
