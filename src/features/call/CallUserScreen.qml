import QtQuick
import Quelt.Features.Call

// The "user_call_screen" route: the current one-to-one call's screen, for
// video or voice as the call is. Without a call manager it stays empty.
Item {
    id: page
    objectName: "callUserScreen"

    property var routeArguments: ({})

    UserCalls { id: calls }

    Loader {
        anchors.fill: parent
        active: calls.manager !== null
        sourceComponent: calls.manager && calls.manager.isVideoCall ? videoScreen : voiceScreen
    }
    Component {
        id: videoScreen
        CallScreenUserVideo { manager: calls.manager }
    }
    Component {
        id: voiceScreen
        CallScreenUserVoice { manager: calls.manager }
    }
}
