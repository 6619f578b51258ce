import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.AvatarEditor

// A picture and a name for the new account, or none: Next sets what was
// chosen, Skip (shown after a failure) and the back action set nothing.
// What the user typed or chose is read from the state only once.
Item {
    id: root
    objectName: "signupAccountDetailsScreen"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false
    readonly property string errorText: viewModel ? viewModel.accountDetailsErrorText : ""
    property var photo: null
    property var editorRoute: null

    Component.onCompleted: {
        if (!viewModel)
            return
        nameField.text = viewModel.initialDisplayName
        photo = viewModel.initialAvatar || null
    }

    Connections {
        target: root.viewModel
        function onPhotoPicked(picked) {
            root.editorRoute = AvatarEditors.push(root, {
                photo: picked,
                saveAction: cropped => {
                    root.photo = cropped
                    const route = root.editorRoute
                    root.editorRoute = null
                    if (route && route.navigator)
                        route.navigator.removeRoute(route)
                }
            })
        }
    }

    Column {
        width: Math.min(336, root.width - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 48
        spacing: 24
        Text {
            objectName: "signupAccountDetailsTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Texts.account_details_title
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
            textFormat: Text.PlainText
        }
        Item {
            objectName: "signupPhotoPicker"
            width: 120
            height: 120
            anchors.horizontalCenter: parent.horizontalCenter
            Accessible.role: Accessible.Button
            Rectangle {
                anchors.fill: parent
                radius: 60
                color: Theme.colors.bgPageAccentGrey
                clip: true
                Kit.CircleImage {
                    objectName: "signupPhoto"
                    anchors.fill: parent
                    size: 120
                    visible: root.photo !== null && !root.photo.isNull
                    source: root.photo && !root.photo.isNull ? root.photo.dataUrl : ""
                }
                QueltIcon {
                    visible: root.photo === null || root.photo.isNull
                    anchors.centerIn: parent
                    family: "QueltIcons56"
                    codePoint: 0xE896
                    size: 56
                    color: Theme.colors.slot131
                }
            }
            Rectangle {
                width: 24
                height: 24
                radius: 12
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: Theme.primary
                QueltIcon {
                    anchors.centerIn: parent
                    // A picture can be changed, a missing one added.
                    family: root.photo !== null && !root.photo.isNull ? "AppIcons24" : "AppIcons16"
                    codePoint: root.photo !== null && !root.photo.isNull ? 0xE922 : 0xE920
                    size: 16
                    color: Theme.colors.slot130
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                enabled: !root.processing
                onClicked: root.viewModel.pickPhoto()
            }
        }
        Kit.PrimaryTextField {
            id: nameField
            objectName: "signupDisplayName"
            width: parent.width
            titleText: Texts.name
            maxLines: 1
            isEnable: !root.processing
            errorText: root.viewModel && root.viewModel.displayNameErrorText.length > 0
                       ? root.viewModel.displayNameErrorText : undefined
        }
        Kit.ButtonPrimary {
            objectName: "signupAccountDetailsNext"
            width: parent.width
            title: Texts.next
            isDisabled: root.processing
            onPressed: root.viewModel.submitAccountDetails(nameField.text, root.photo)
        }
        Text {
            objectName: "signupAccountDetailsError"
            visible: root.errorText.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.errorText
            font: Theme.texts.bodyMedium.font
            color: Theme.error
            textFormat: Text.PlainText
        }
        Kit.ButtonSecondary {
            objectName: "signupAccountDetailsSkip"
            visible: root.errorText.length > 0
            width: parent.width
            title: Texts.skip
            isDisabled: root.processing
            onPressed: root.viewModel.skipAccountDetails()
        }
    }
    Kit.CircularProgress {
        visible: root.processing
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
