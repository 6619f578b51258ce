import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Orvane

// "orvane_social_screen", the Rooms Tracker: the epochs as chips, the chosen
// one's countdown or period with its Doruv, and its quest rooms, active and
// completed; a tap on a room goes into it.
Rectangle {
    id: page
    objectName: "orvaneSocialScreen"
    color: OrvaneColors.page

    property var routeArguments: ({})
    readonly property alias vm: social

    OrvaneSocialScreenModel {
        id: social
        onGoHomeRequested: {
            const facade = AppNavigation.of(page)
            if (facade)
                facade.goHome()
        }
        onRefreshEnded: flick.refreshing = false
    }
    Component.onDestruction: social.dispose()

    OrvaneAppBar {
        id: bar
        objectName: "orvaneSocialAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Texts.orvane_social_app_bar_title
    }

    Flickable {
        id: flick
        objectName: "orvaneSocialScroll"
        property bool refreshing: false
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        contentHeight: Math.max(height, content.height + 48)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: {
            if (contentY < -64 && !refreshing) {
                refreshing = true
                social.refresh()
            }
        }

        Shimmer {
            id: shimmer
            anchors.fill: content
            running: social.loading
        }

        Column {
            id: content
            width: Math.min(flick.width - 48, 560)
            x: (flick.width - width) / 2
            y: 16
            spacing: 24

            OrvaneBanner {
                objectName: "orvaneSocialBanner"
                width: parent.width
                text: Texts.orvane_social_banner
                image: "assets/images/orvane/orvane_social_logo.png"
            }

            // The error view stands in for everything below the banner.
            OrvaneErrorView {
                objectName: "orvaneSocialError"
                visible: social.hasError
                width: parent.width
                questApiMissing: social.questApiMissing
                onRetry: social.refresh()
            }

            // The epoch chips.
            Column {
                objectName: "orvaneSocialEpochs"
                visible: !social.hasError && social.showChips
                width: parent.width
                spacing: 8

                ShimmerLoading {
                    visible: social.loading
                    Column {
                        spacing: 8
                        Rectangle { width: 96; height: 16; radius: 8; color: OrvaneColors.placeholder }
                        Rectangle { width: 88; height: 56; radius: 12; color: OrvaneColors.placeholder }
                    }
                }
                Text {
                    visible: !social.loading
                    text: Texts.orvane_social_epochs_title
                    textFormat: Text.PlainText
                    font: Theme.texts.titleMedium.font
                    color: OrvaneColors.textSecondary
                }
                ListView {
                    id: chips
                    objectName: "orvaneEpochChips"
                    visible: !social.loading
                    width: parent.width
                    height: 60
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: social.epochs
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "orvaneEpochChip_" + index
                        width: Math.max(88, chipColumn.implicitWidth + 32)
                        height: 60
                        radius: 12
                        color: OrvaneColors.panel
                        border.width: modelData.selected ? 1 : 0
                        border.color: OrvaneColors.chipOutline
                        Column {
                            id: chipColumn
                            anchors.centerIn: parent
                            Text {
                                objectName: "orvaneEpochChipLabel"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.label
                                textFormat: Text.PlainText
                                font: Theme.texts.titleMedium.font
                                color: modelData.selected ? OrvaneColors.text : OrvaneColors.textSecondary
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.points
                                textFormat: Text.PlainText
                                font: Theme.texts.bodySmall.font
                                color: OrvaneColors.textSecondary
                            }
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: social.selectEpoch(modelData.id) }
                    }
                }
            }

            // The chosen epoch: countdown or period, and its Doruv.
            Column {
                objectName: "orvaneSocialSelectedEpoch"
                visible: !social.hasError
                width: parent.width
                spacing: 8

                ShimmerLoading {
                    visible: social.loading
                    Column {
                        spacing: 8
                        Rectangle { width: 140; height: 28; radius: 14; color: OrvaneColors.placeholder }
                        Rectangle { width: 120; height: 40; radius: 8; color: OrvaneColors.placeholder }
                    }
                }
                Rectangle {
                    objectName: "orvaneEpochPillBox"
                    visible: !social.loading && social.hasSelection
                    width: pillRow.implicitWidth + 24
                    height: 28
                    radius: 14
                    color: OrvaneColors.panel
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        QueltIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            family: "QueltIcons12"
                            codePoint: 0xE855
                            color: OrvaneColors.text
                        }
                        Text {
                            objectName: "orvaneEpochPill"
                            anchors.verticalCenter: parent.verticalCenter
                            text: social.pill
                            textFormat: Text.PlainText
                            font: Theme.texts.labelMedium.font
                            color: OrvaneColors.text
                        }
                    }
                }
                Row {
                    visible: !social.loading
                    spacing: 8
                    Text {
                        id: pointsText
                        objectName: "orvaneEpochPoints"
                        text: social.points
                        textFormat: Text.PlainText
                        font: Theme.texts.headlineLarge.font
                        color: OrvaneColors.text
                    }
                    Text {
                        anchors.baseline: pointsText.baseline
                        text: "Doruv"
                        textFormat: Text.PlainText
                        font: Theme.texts.bodySmall.font
                        color: OrvaneColors.textSecondary
                    }
                }
            }

            // Placeholders of the rooms while loading.
            ShimmerLoading {
                visible: !social.hasError && social.loading
                width: parent.width
                Column {
                    width: content.width
                    spacing: 8
                    Rectangle { width: 80; height: 16; radius: 8; color: OrvaneColors.placeholder }
                    Repeater {
                        model: 4
                        ListItemShimmer { fill: OrvaneColors.placeholder; width: content.width }
                    }
                }
            }

            Column {
                objectName: "orvaneSocialEmpty"
                visible: !social.hasError && social.showEmpty
                width: parent.width
                spacing: 12
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    sourceSize: Qt.size(192, 192)
                    source: "assets/images/orvane/orvane_error.png"
                }
                Text {
                    objectName: "orvaneSocialEmptyText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.orvane_social_empty
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyMedium.font
                    color: OrvaneColors.textSecondary
                }
            }

            OrvaneSocialRoomsSection {
                objectName: "orvaneRoomsActive"
                visible: !social.hasError && !social.loading && rooms.length > 0
                width: parent.width
                label: Texts.orvane_social_rooms_active
                rooms: social.activeRooms
                onRoomTapped: id => social.openRoom(id)
            }
            OrvaneSocialRoomsSection {
                objectName: "orvaneRoomsCompleted"
                visible: !social.hasError && !social.loading && rooms.length > 0
                width: parent.width
                label: Texts.orvane_social_rooms_completed
                rooms: social.completedRooms
                onRoomTapped: id => social.openRoom(id)
            }
        }
    }
}
