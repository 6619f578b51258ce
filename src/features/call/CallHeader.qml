import QtQuick
import Quelt.Features.Call

// What a chat shows of a live call at its top: the one-to-one strip while
// that call lives, otherwise nothing (no space).
Item {
    id: root
    objectName: "callHeader"
    UserCalls { id: calls }
    implicitHeight: strip.implicitHeight
    height: implicitHeight
    CallUserHeader {
        id: strip
        width: root.width
        manager: calls.manager
    }
}
