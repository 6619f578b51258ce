import QtQuick
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Notifications": whether the desktop shows the program's notifications.
// Until the first read the row says denied and ignores taps; a tap asks
// again, and the status is read again whenever the program comes back.
ProfileInnerPage {
    id: root
    objectName: "profileNotificationsScreen"

    property ProfileScreenModel screenModel: null
    property ProfileNotificationsModel model: null

    title: Texts.profile_settings_notifications

    Component.onCompleted: {
        if (screenModel)
            model = screenModel.makeNotificationsModel(root)
    }

    PropertiesContainer {
        width: parent ? parent.width : 0
        PropertyActionItem {
            objectName: "profileNotificationsRow"
            title: root.model && root.model.granted ? Texts.profile_settings_notifications_enabled
                                                   : Texts.profile_settings_notifications_denied
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "profileNotificationsSwitch"
                    value: root.model !== null && root.model.granted
                    interactive: false
                }
            }
            onPressedAction: () => { if (root.model) root.model.tap() }
        }
    }
}
