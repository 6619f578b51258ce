import QtQuick
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Early access": three switches over the application-wide settings; the
// rows themselves do not react, only their switches.
ProfileInnerPage {
    id: root
    objectName: "profileExperimentalFeatures"

    property ProfileViewModel vm: null

    title: Texts.profile_experimental_features

    PropertiesContainer {
        width: parent ? parent.width : 0
        PropertyActionItem {
            objectName: "profileExperimentalMultiAccount"
            title: Texts.profile_experimental_features_multi_acc
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "profileExperimentalMultiAccountSwitch"
                    value: root.vm ? root.vm.experimentalMultiAccount : false
                    onChanged: v => { if (root.vm) root.vm.setExperimentalMultiAccount(v) }
                }
            }
        }
        PropertyActionItem {
            objectName: "profileExperimentalGroupCalls"
            title: Texts.profile_experimental_features_group_calls
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "profileExperimentalGroupCallsSwitch"
                    value: root.vm ? root.vm.experimentalGroupCalls : false
                    onChanged: v => { if (root.vm) root.vm.setExperimentalGroupCalls(v) }
                }
            }
        }
        PropertyActionItem {
            objectName: "profileExperimentalBrowser"
            title: Texts.profile_experimental_features_browser
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "profileExperimentalBrowserSwitch"
                    value: root.vm ? root.vm.experimentalBrowserIntegration : false
                    onChanged: v => { if (root.vm) root.vm.setExperimentalBrowserIntegration(v) }
                }
            }
        }
    }
}
