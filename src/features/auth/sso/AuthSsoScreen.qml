import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// Signing in through an identity provider in the browser.
Rectangle {
    id: root
    objectName: "authSsoScreen"

    // An AuthSsoViewModel.
    property QtObject viewModel: null
    // {id, name, lightIcon, darkIcon, iconUrl}
    property var provider: null
    property string title
    property string description

    readonly property string state: viewModel ? viewModel.state : "initial"

    color: Theme.colors.bgPage

    function start() {
        if (viewModel && provider)
            viewModel.start(provider)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    Kit.FormAppBar {
        id: appBar
        width: root.width
        z: 1
    }

    Flickable {
        id: scroll
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(336, scroll.width - 32)
            x: (scroll.width - width) / 2
            y: 24
            spacing: 12

            Text {
                objectName: "authSsoTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.title
                font: Theme.texts.headlineLarge.font
                color: Theme.texts.headlineLarge.color
                textFormat: Text.PlainText
            }
            Text {
                objectName: "authSsoDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.description
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot131
                textFormat: Text.PlainText
            }
            Item { width: 1; height: 24; visible: root.state === "error" }
            Text {
                objectName: "authSsoError"
                visible: root.state === "error"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.viewModel && root.viewModel.errorText.length > 0 ? root.viewModel.errorText
                                                                           : Texts.common_error_title
                font: Theme.texts.bodyLarge.font
                color: Theme.error
                textFormat: Text.PlainText
            }
            Kit.ButtonPrimary {
                objectName: "authSsoRetry"
                visible: root.state === "error"
                width: parent.width
                title: Texts.retry
                onPressed: root.viewModel.retry()
            }
        }
    }

    Kit.CircularProgress {
        objectName: "authSsoSpinner"
        visible: root.state === "process"
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
