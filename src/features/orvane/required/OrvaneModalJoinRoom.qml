import QtQuick
import Quelt.Texts
import Quelt.Navigation.Routes
import Quelt.Features.Orvane

// A room step's sheet ("room1", "room2" or "room3"): "Join Room" goes home
// and opens the room, once.
OrvaneModal {
    id: sheet
    objectName: "orvaneModalJoinRoom"
    property string kind

    title: kind === "room1" ? Texts.orvane_required_task_room1_title
           : kind === "room2" ? Texts.orvane_required_task_room2_title : Texts.orvane_required_task_room3_title
    description: kind === "room1" ? Texts.orvane_required_task_room1_description
                 : kind === "room2" ? Texts.orvane_required_task_room2_description
                                    : Texts.orvane_required_task_room3_description
    // There is no dark picture of the third room: it shares the second's.
    image: kind === "room1" ? "assets/images/orvane/task_join_room_1_dark.png"
                            : "assets/images/orvane/task_join_room_2_dark.png"

    OrvaneJoinRoomModel {
        id: joinModel
        link: sheet.link
        onGoHomeRequested: {
            const facade = AppNavigation.of(sheet.host)
            sheet.close()
            if (facade)
                facade.goHome()
        }
    }

    OrvaneModalButton {
        objectName: "orvaneModalAction"
        width: parent.width
        label: Texts.orvane_required_task_room_action
        disabled: joinModel.isBusy
        loading: joinModel.isBusy
        onTapped: joinModel.submit()
    }
}
