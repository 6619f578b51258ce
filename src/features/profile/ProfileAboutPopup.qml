import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Profile

// "About Quelt": version and build number from the package information;
// what this desktop build does not know reads "Unknown".
ProfileInnerPage {
    id: root
    objectName: "profileAboutPopup"

    property ProfileViewModel vm: null
    readonly property bool loaded: vm !== null && vm.infoLoaded

    title: Texts.profile_about_title
    spacing: 8

    Repeater {
        model: [
            { key: "version", title: Texts.profile_about_item_version, value: root.loaded ? root.vm.version : "" },
            { key: "buildNumber", title: Texts.profile_about_item_build_number, value: root.loaded ? root.vm.buildNumber : "" },
            { key: "buildSignature", title: Texts.profile_about_item_build_signature, value: "" },
            { key: "installStore", title: Texts.profile_about_item_install_store, value: "" }
        ]
        Text {
            required property var modelData
            objectName: "profileAbout_" + modelData.key
            width: parent ? parent.width : 0
            text: modelData.title + ": " + (modelData.value.length > 0 ? modelData.value : "Unknown")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.texts.bodyMedium.color
        }
    }
    BusyIndicator {
        objectName: "profileAboutLoading"
        x: parent ? (parent.width - width) / 2 : 0
        running: !root.loaded
        visible: running
    }
}
