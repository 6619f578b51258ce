import QtQuick
import QtWebEngine
import QtWebChannel
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The homeserver's captcha in a web view. The page talks to the program
// only through the "Captcha" channel object, whose one call hands over the
// captcha's response; it gets no wallet provider and may not navigate.
// Needs QtWebEngineQuick::initialize() before the application object.
Item {
    id: root
    objectName: "signupPasswordRecaptcha"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false
    readonly property string html: viewModel ? viewModel.recaptchaHtml : ""
    readonly property url baseUrl: viewModel ? viewModel.recaptchaBaseUrl : ""
    // The address the page was loaded under, the one main-frame load allowed.
    property url loadedBase: ""

    function reload() {
        if (html.length === 0)
            return
        loadedBase = baseUrl
        web.loadHtml(html, baseUrl)
    }
    onHtmlChanged: reload()

    QtObject {
        id: bridge
        WebChannel.id: "Captcha"
        function postMessage(message) {
            if (root.viewModel && typeof message === "string" && message.length > 0 && message.length < 8192)
                root.viewModel.submitRecaptcha(message)
        }
    }
    WebChannel {
        id: channel
        registeredObjects: [bridge]
    }

    Kit.FormAppBar {
        id: appBar
        width: parent.width
        z: 1
    }
    Column {
        id: header
        width: Math.min(336, root.width - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: appBar.bottom
        anchors.topMargin: 16
        spacing: 8
        Text {
            objectName: "signupRecaptchaTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.signup_password_recaptcha_title
            font: Theme.texts.headlineLarge.font
            color: Theme.texts.headlineLarge.color
            textFormat: Text.PlainText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.signup_password_recaptcha_description
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
            textFormat: Text.PlainText
        }
        Text {
            objectName: "signupRecaptchaError"
            visible: root.viewModel ? root.viewModel.recaptchaFailed : false
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.signup_password_recaptcha_error
            font: Theme.texts.bodyMedium.font
            color: Theme.error
            textFormat: Text.PlainText
        }
        Kit.ButtonSecondary {
            objectName: "signupRecaptchaReload"
            visible: root.viewModel ? root.viewModel.recaptchaFailed : false
            width: parent.width
            title: Texts.reload
            isDisabled: root.processing
            onPressed: {
                root.viewModel.reloadRecaptcha()
                root.reload()
            }
        }
    }

    WebEngineView {
        id: web
        objectName: "signupRecaptchaWeb"
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backgroundColor: "transparent"
        webChannel: channel
        settings.javascriptCanAccessClipboard: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.javascriptCanOpenWindows: false
        onNavigationRequested: function (request) {
            // The captcha's own frames load freely; the page itself stays.
            const target = request.url.toString()
            if (request.isMainFrame && !target.startsWith("data:") && target !== root.loadedBase.toString())
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        onNewWindowRequested: function (request) { }
        Component.onCompleted: {
            // The channel's client library, in the page before its own script runs.
            const script = WebEngine.script()
            script.name = "qwebchannel"
            script.sourceUrl = "qrc:///qtwebchannel/qwebchannel.js"
            script.injectionPoint = WebEngineScript.DocumentCreation
            script.worldId = WebEngineScript.MainWorld
            userScripts.insert(script)
            root.reload()
        }
    }

    Kit.CircularProgress {
        objectName: "signupRecaptchaSpinner"
        visible: root.processing
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
