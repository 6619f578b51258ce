import QtQuick
import QtQuick.Layouts
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Crop
import Quelt.Ui.Popups

// The avatar editor. With `deleteAction` it shows the current avatar (view
// mode: no rotate, no Done, nothing follows the pointer); otherwise the
// picture can be cropped, turned and, with `saveAction`, saved as a PNG
// photo. The actions are functions; `editAction` receives the picking
// option ("fromGallery").
Item {
    id: root
    objectName: "avatarEditor"

    property var deleteAction: null
    property var editAction: null
    property var saveAction: null
    property var photo: undefined
    property string imageUrl: ""
    // The caller's busy flag: a progress indicator covers the editor.
    property bool loading: false

    // Fixed when the editor is created.
    readonly property bool viewOnly: _viewOnly
    property bool _viewOnly: false
    readonly property alias model: editorModel
    readonly property alias controller: editorModel.controller
    readonly property bool saving: editorModel.saving
    // The text shown instead of the picture or over it after a failure.
    readonly property string errorText: _errorText
    property string _errorText: ""

    Component.onCompleted: {
        _viewOnly = typeof deleteAction === "function"
        if (photo !== undefined && photo !== null)
            editorModel.photo = photo
    }

    AvatarEditorModel {
        id: editorModel
        onSaved: result => {
            if (typeof root.saveAction === "function")
                root.saveAction(result)
        }
        onFailed: failure => root._showFailure(failure)
    }

    function _showFailure(failure) {
        const tooLarge = failure === AvatarEditorModel.TooLarge || failure === AvatarEditorModel.TooManyPixels
        _errorText = failure === AvatarEditorModel.TooLarge
            ? Texts.tr.attachment_file_too_large_description("10 MB")
            : failure === AvatarEditorModel.TooManyPixels ? Texts.attachment_picture_too_many_pixels_description
                                                          : Texts.orvane_social_error_description
        // While the alert says what went wrong, the text behind it stays
        // hidden: the message is shown once, and again only once the alert
        // is closed.
        _alertOpen = true
        // A photo that fails as the editor opens fails while the editor's own
        // route is still being pushed: the alert waits for it, so that it
        // lands over the editor rather than under it.
        Qt.callLater(root._pushAlert, tooLarge, _errorText)
    }

    property bool _alertOpen: false
    function _pushAlert(tooLarge, text) {
        const route = tooLarge
            ? Popups.showWarningAlert(root, { title: Texts.attachment_file_too_large_title, description: text,
                                              popup: true })
            : Popups.showErrorAlert(root, text, true)
        if (!route) {
            _alertOpen = false
            return
        }
        route.then(() => { if (root) root._alertOpen = false })
    }

    function cancel() {
        const facade = AppNavigation.of(root)
        if (facade) {
            facade.pop()
            return
        }
        const navigator = Nav.Navigation.rootOf(root) || Nav.Navigation.of(root)
        if (navigator)
            navigator.pop()
    }

    function save() {
        if (!root.saving)
            editorModel.save()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AvatarEditorPreviewImageDesktop {
            id: preview
            objectName: "avatarEditorPreview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            photo: root.photo
            imageUrl: root.imageUrl
            controller: editorModel.controller
            viewOnly: root._viewOnly
            failed: root._errorText.length > 0 && !editorModel.controller.hasImage
        }

        // A current avatar that cannot be loaded says so rather than spin.
        Connections {
            target: preview.cropImage
            function onSourceFailedChanged() {
                if (preview.cropImage.sourceFailed && root._errorText.length === 0)
                    root._errorText = Texts.orvane_social_error_description
            }
        }

        AvatarEditorDesktopActions {
            objectName: "avatarEditorActions"
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 33
            Layout.rightMargin: 33
            Layout.topMargin: 16
            Layout.bottomMargin: 36
            viewOnly: root._viewOnly
            canDelete: typeof root.deleteAction === "function"
            canEdit: typeof root.editAction === "function"
            canSave: typeof root.saveAction === "function"
            hasPicture: editorModel.controller.hasImage
            onCancel: root.cancel()
            onRotate: editorModel.controller.rotate()
            onRemove: root.deleteAction()
            onEdit: root.editAction("fromGallery")
            onDone: root.save()
        }
    }

    Text {
        objectName: "avatarEditorError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        visible: root._errorText.length > 0 && !editorModel.controller.hasImage && !root._alertOpen
        text: root._errorText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot129
    }

    // While busy the editor takes no input.
    MouseArea {
        anchors.fill: parent
        visible: root.loading || editorModel.saving
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
    CircularProgress {
        objectName: "avatarEditorProgress"
        anchors.centerIn: parent
        size: 40
        color: Theme.progressIndicator
        visible: root.loading || editorModel.saving
    }
}
