import QtQuick
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile
import Quelt.Features.Wallet.Entry

// "Confidentiality": the password change, the e-mail removal (only while an
// address is linked), whether notifications show message text and whether
// bug reports are sent; while the wallet layer runs, the biometric unlock
// of the wallet key.
ProfileInnerPage {
    id: root
    objectName: "confidentialityScreen"

    property ProfileScreenModel screenModel: null
    property Item host: null
    property ConfidentialityModel model: null

    title: Texts.confidentiality

    Component.onCompleted: {
        if (screenModel)
            model = screenModel.makeConfidentialityModel(root)
    }

    // Switching biometry on without a kept password asks for the wallet
    // password in a bottom sheet; a dismissed sheet ends the switching.
    Connections {
        target: root.model
        function onPasswordNeeded() {
            const request = WalletEntry.walletAuthRequest(root, {})
            if (!request) {
                root.model.providePassword("")
                return
            }
            request.then(password => {
                if (root.model)
                    root.model.providePassword(typeof password === "string" ? password : "")
            })
        }
        function onPasswordRefused(text) { Popups.showErrorAlert(root, text) }
    }

    PropertiesContainer {
        width: parent ? parent.width : 0
        PropertyActionItem {
            objectName: "confidentialityPassword"
            title: Texts.password
            icon: 0xE923
            onPressedAction: () => { if (root.host) root.host.openChangePassword() }
        }
        PropertyActionItem {
            objectName: "confidentialityEmail"
            visible: root.model !== null && root.model.hasEmail
            title: Texts.email
            svgIconPath: "qrc:/qt/qml/Quelt/Ui/Popups/assets/link.svg"
            onPressedAction: () => { if (root.host) root.host.openRemoveEmail() }
        }
        PropertyActionItem {
            objectName: "confidentialityNotificationDetails"
            title: Texts.confidentiality_show_notification_details
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "confidentialityNotificationDetailsSwitch"
                    value: root.model ? root.model.showNotificationDetails : true
                    onChanged: v => { if (root.model) root.model.setShowNotificationDetails(v) }
                }
            }
        }
        PropertyActionItem {
            objectName: "confidentialityReports"
            title: Texts.confidentiality_disable_reports
            svgIconPath: "qrc:/qt/qml/Quelt/Ui/Popups/assets/attention.svg"
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "confidentialityReportsSwitch"
                    // Follows the stored choice, not the tap.
                    value: root.model ? !root.model.reportsDisabled : false
                    onChanged: v => { if (root.model) root.model.toggleReports() }
                }
            }
        }
        PropertyActionItem {
            objectName: "confidentialityBiometry"
            visible: root.model !== null && root.model.hasBiometry
            title: root.model && root.model.faceBiometry ? Texts.wallet_add_biometry_enable_face_title
                                                         : Texts.wallet_add_biometry_enable_touch_title
            svgIconPath: root.model && root.model.faceBiometry
                         ? "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/smile.svg"
                         : "qrc:/qt/qml/Quelt/Features/Wallet/Entry/assets/touch.svg"
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "confidentialityBiometrySwitch"
                    // Follows the stored switch, not the tap.
                    value: root.model ? root.model.biometryEnabled : false
                    onChanged: v => { if (root.model) root.model.toggleBiometry() }
                }
            }
        }
    }
}
