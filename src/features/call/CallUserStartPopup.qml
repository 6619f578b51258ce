import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Navigation as Nav

// Confirms a one-to-one call and asks its kind: the peer's avatar, the
// question, "Video call" and "Voice call". Finishes with "video" or "voice"
// through `chosen`, which the opener wires to its route or overlay.
DesktopPopupScaffold {
    id: root
    objectName: "callUserStartPopup"

    property string displayName
    property string avatarUrl
    // Replaces the app bar's back arrow (an overlay closes itself with it).
    property var backAction: null
    // Called with "video" or "voice"; by default the page's route pops with it.
    property var choose: kind => {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop(kind)
    }

    implicitWidth: 260
    appBar: Component {
        DesktopPopupInnerAppBar {
            title: Texts.call
            showBack: root.backAction !== null
            backAction: root.backAction
        }
    }
    body: Component {
        Item {
            implicitHeight: column.implicitHeight + 48
            Column {
                id: column
                x: 24; y: 24
                width: parent.width - 48
                spacing: 0
                Ui.ChatItemAvatar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    url: root.avatarUrl
                    name: root.displayName
                    size: 84
                    padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
                    isAuthorized: true
                }
                Item { width: 1; height: 16 }
                Text {
                    objectName: "callUserStartTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: Texts.tr.call_user_start_title(root.displayName)
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
                Item { width: 1; height: 24 }
                Row {
                    objectName: "callUserStartButtons"
                    anchors.horizontalCenter: parent.horizontalCenter
                    CallUserStartPopupButton {
                        objectName: "callStartVideo"
                        icon: 59771
                        label: Texts.call_video
                        onTapped: root.choose("video")
                    }
                    CallUserStartPopupButton {
                        objectName: "callStartVoice"
                        icon: 59783
                        label: Texts.call_voice
                        onTapped: root.choose("voice")
                    }
                }
            }
        }
    }
}
