import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// Where a file is saved: a folder the user walks through and a name typed
// or taken from a file shown there. The system's own dialog is not used:
// without a desktop portal Qt draws one that keeps the pre-filled name
// whatever is typed and offers "Open".
Dialog {
    id: root

    // The folder shown; kept between saves, so the next one starts there.
    property url currentFolder
    property alias fileName: nameField.text
    readonly property string folderPath: _localPath(currentFolder)
    readonly property string trimmedName: fileName.trim()
    // A name, not a path: the folder is the one shown.
    readonly property bool nameUsable: trimmedName.length > 0 && trimmedName.indexOf("/") < 0
                                       && trimmedName !== "." && trimmedName !== ".."
    readonly property url selectedFile: nameUsable
        ? "file://" + (folderPath === "/" ? "" : folderPath).split("/").map(encodeURIComponent).join("/")
          + "/" + encodeURIComponent(trimmedName)
        : ""

    function _localPath(folder) {
        const text = folder.toString()
        if (!text.startsWith("file://"))
            return ""
        let path = decodeURIComponent(text.substring(7))
        while (path.length > 1 && path.endsWith("/"))
            path = path.substring(0, path.length - 1)
        return path
    }
    function save() {
        if (nameUsable)
            accept()
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(560, parent.width - 32) : 560
    height: parent ? Math.min(520, parent.height - 32) : 520
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 16
    onAboutToShow: {
        nameField.forceActiveFocus()
        const dot = nameField.text.lastIndexOf(".")
        nameField.select(0, dot > 0 ? dot : nameField.text.length)
    }

    background: Rectangle {
        radius: 16
        color: Theme.colors.slot0
        border.width: 1
        border.color: Theme.colors.slot131
    }

    header: Column {
        padding: 16
        spacing: 8
        Text {
            objectName: "saveFileTitle"
            width: root.width - 32
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.titleLarge.font
            color: Theme.colors.slot108
        }
        Row {
            spacing: 8
            Ui.ButtonSecondary {
                objectName: "saveFileUp"
                width: 48
                title: "\u2191"
                isDisabled: root.folderPath === "/" || root.folderPath === ""
                onPressed: root.currentFolder = folders.parentFolder
            }
            Text {
                objectName: "saveFileFolder"
                width: root.width - 32 - 56
                height: 48
                verticalAlignment: Text.AlignVCenter
                text: root.folderPath
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot108
            }
        }
    }

    contentItem: ListView {
        id: list
        objectName: "saveFileList"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: FolderListModel {
            id: folders
            folder: root.currentFolder
            showDirsFirst: true
            showDotAndDotDot: false
            showHidden: false
            sortCaseSensitive: false
        }
        delegate: Rectangle {
            id: entry
            required property string fileName
            required property url fileUrl
            required property bool fileIsDir
            objectName: "saveFileEntry_" + fileName
            width: ListView.view.width
            height: 40
            color: tap.containsMouse ? Theme.colors.slot37 : "transparent"
            radius: 8
            Text {
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                text: (entry.fileIsDir ? "\u25b8 " : "   ") + entry.fileName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.texts.bodyMedium.font
                color: entry.fileIsDir ? Theme.colors.slot108 : Theme.colors.slot108
            }
            MouseArea {
                id: tap
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                // A folder is opened; a file lends its name.
                onClicked: {
                    if (entry.fileIsDir)
                        root.currentFolder = entry.fileUrl
                    else
                        nameField.text = entry.fileName
                }
            }
        }
    }

    footer: Column {
        padding: 16
        spacing: 12
        TextField {
            id: nameField
            objectName: "saveFileName"
            width: root.width - 32
            selectByMouse: true
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot108
            onAccepted: root.save()
        }
        Row {
            spacing: 12
            layoutDirection: Qt.RightToLeft
            width: root.width - 32
            Ui.ButtonPrimary {
                objectName: "saveFileAccept"
                width: 140
                title: Texts.save
                isDisabled: !root.nameUsable
                onPressed: root.save()
            }
            Ui.ButtonSecondary {
                objectName: "saveFileCancel"
                width: 140
                title: Texts.cancel
                onPressed: root.reject()
            }
        }
    }
}
