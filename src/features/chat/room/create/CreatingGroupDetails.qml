import QtQuick
import QtQuick.Controls
import Quelt.Ui as Ui

// The wizard's details step: the group's photo and name, then Next.
Rectangle {
    id: root
    objectName: "creatingGroupDetails"

    property QtObject viewModel
    property color textColor: "#1C1B1F"
    property color accentColor: "#5B4FE9"

    color: "#FFFFFF"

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

        Rectangle {
            objectName: "photoPicker"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: root.viewModel && root.viewModel.hasPhoto ? root.accentColor : "#EEEDF8"
            Ui.CircleImage {
                objectName: "groupPhoto"
                anchors.centerIn: parent
                size: parent.width
                source: root.viewModel ? root.viewModel.photoUrl : ""
                visible: root.viewModel && root.viewModel.hasPhoto
            }
            Text {
                anchors.centerIn: parent
                text: "+"
                visible: !(root.viewModel && root.viewModel.hasPhoto)
                color: root.accentColor
                font.pixelSize: 32
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.viewModel.showPickPhotoDialog()
            }
        }

        Text {
            objectName: "groupNameTitle"
            text: root.t("creating_group_name")
            color: root.textColor
        }
        TextField {
            id: nameField
            objectName: "groupNameField"
            width: parent.width
            placeholderText: root.t("creating_group_name")
            focus: true
            onTextEdited: root.viewModel.name = text
        }
    }

    Button {
        objectName: "detailsNextButton"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        text: root.t("next")
        enabled: root.viewModel && root.viewModel.isActiveNext
        onClicked: root.viewModel.next()
    }
}
