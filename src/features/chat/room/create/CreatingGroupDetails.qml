import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Ui.Gallery as Gallery

// The wizard's details step: the group's photo and name, then Next.
Rectangle {
    id: root
    objectName: "creatingGroupDetails"

    property QtObject viewModel
    // The popup background: the step is a page of a popup.
    color: Theme.colors.slot18

    function t(key) { return root.viewModel ? root.viewModel.text(key) : "" }

    // A tap outside the fields takes the keyboard away.
    MouseArea {
        objectName: "detailsBackground"
        anchors.fill: parent
        onClicked: root.forceActiveFocus()
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 16

        Gallery.PhotoPicker {
            anchors.horizontalCenter: parent.horizontalCenter
            photo: root.viewModel && root.viewModel.hasPhoto ? ({ dataUrl: root.viewModel.photoUrl, isNull: false }) : null
            pickAction: () => root.viewModel.showPickPhotoDialog()
        }

        Ui.PrimaryTextField {
            id: nameField
            objectName: "groupNameField"
            width: parent.width
            titleText: root.t("creating_group_name")
            hintText: root.t("creating_group_name")
            maxLines: 1
            isAutofocus: true
            onChanged: value => root.viewModel.name = value
            onSubmit: if (root.viewModel && root.viewModel.isActiveNext) root.viewModel.next()
        }
    }

    Ui.ButtonPrimary {
        objectName: "detailsNextButton"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        property string text: root.t("next")
        title: text
        enabled: root.viewModel && root.viewModel.isActiveNext
        isDisabled: !enabled
        onPressed: root.viewModel.next()
    }
}
