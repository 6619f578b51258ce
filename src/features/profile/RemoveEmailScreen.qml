import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Remove email": after a confirmation the account's e-mail address is
// unlinked and the page closes; a failed removal is told and the page
// stays with Delete enabled again.
ProfileInnerPage {
    id: root
    objectName: "removeEmailScreen"

    property ProfileScreenModel screenModel: null
    property Item host: null
    property RemoveEmailModel model: null
    readonly property bool busy: model !== null && model.busy

    title: ""

    Component.onCompleted: {
        if (screenModel)
            model = screenModel.makeRemoveEmailModel(root)
    }

    Connections {
        target: root.model
        function onRemoved() {
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
        }
    }

    function askAndRemove() {
        if (!host || busy)
            return
        const route = host.openInner(confirm)
        if (route)
            route.then(answer => { if (answer === true && root.model) root.model.remove() })
    }

    Text {
        objectName: "removeEmailTitle"
        width: parent ? parent.width : 0
        text: Texts.profile_remove_email
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.headlineLarge.font
        color: Theme.texts.headlineLarge.color
    }
    Text {
        width: parent ? parent.width : 0
        text: Texts.profile_remove_email_description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    Ui.ButtonPrimary {
        objectName: "removeEmailDelete"
        width: parent ? parent.width : 0
        title: Texts.delete_
        isDisabled: root.busy
        onPressed: root.askAndRemove()
    }
    Ui.CircularProgress {
        objectName: "removeEmailProgress"
        visible: root.busy
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    }

    Component {
        id: confirm
        DesktopPopupScaffold {
            id: sheet
            objectName: "removeEmailConfirm"
            function answer(value) {
                const navigator = Nav.Navigation.of(sheet)
                if (navigator)
                    navigator.pop(value)
            }
            Column {
                x: 16
                y: 56
                width: sheet.width - 32
                spacing: 16
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/qt/qml/Quelt/Ui/Popups/assets/attention.svg"
                    sourceSize.width: 56
                    sourceSize.height: 56
                }
                Text {
                    width: parent.width
                    text: Texts.profile_remove_email_confirm
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
                Ui.ButtonPrimary {
                    objectName: "removeEmailContinue"
                    width: parent.width
                    title: Texts.continue_word
                    onPressed: sheet.answer(true)
                }
            }
            Ui.InkResponse {
                objectName: "removeEmailConfirmClose"
                x: sheet.width - 48
                y: 8
                width: 40
                height: 40
                circular: true
                onTapped: sheet.answer(false)
                QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 0xE878; size: 24; color: Theme.colors.slot115 }
            }
        }
    }
}
