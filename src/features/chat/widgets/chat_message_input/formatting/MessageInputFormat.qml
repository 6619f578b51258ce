import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Formatting

// The formatting bar under the composer's input: one button per visible
// style, enabled by the styles available for the current selection, and a
// close icon that leaves formatting mode.
Rectangle {
    id: bar

    objectName: "messageInputFormat"

    property MessageInputFormatManager manager: null
    // Tells a link dialog that is still open that the bar has gone.
    property var _presence: ({ alive: true })

    signal closeRequested()

    implicitWidth: 375
    implicitHeight: 40
    height: 40
    color: Theme.colors.slot6

    // The indexes of the style types (FormatStyleType), fixed by their order.
    readonly property var styleType: ({ regular: 0, bold: 1, italic: 2, underline: 3, lineThrough: 4, h1: 5,
                                        h2: 6, h3: 7, code: 8, link: 9, spoiler: 10 })

    // The buttons in the order of the visible styles.
    readonly property var buttons: [
        { type: styleType.regular, icon: 59696, name: "regular" },
        { type: styleType.bold, icon: 59659, name: "bold" },
        { type: styleType.italic, icon: 59709, name: "italic" },
        { type: styleType.underline, icon: 59767, name: "underline" },
        { type: styleType.lineThrough, icon: 59762, name: "lineThrough" },
        { type: styleType.h1, icon: 59701, name: "h1" },
        { type: styleType.h2, icon: 59702, name: "h2" },
        { type: styleType.h3, icon: 59703, name: "h3" },
        { type: styleType.code, icon: 59671, name: "code" },
        { type: styleType.link, icon: 59713, name: "link" },
        { type: styleType.spoiler, icon: 59759, name: "spoiler" }
    ]

    Component.onDestruction: _presence.alive = false

    function isEnabled(type) {
        if (type === styleType.regular)
            return true
        return manager !== null && manager.availableStyles.indexOf(type) >= 0
    }

    function onButton(type) {
        if (!manager)
            return
        if (type === styleType.link)
            onLink()
        else if (type === styleType.spoiler)
            manager.applySpoilerToSelection()
        else
            manager.applyToSelection(type)
    }

    // The range is taken before the dialog opens: changing the selection
    // meanwhile does not move the link.
    function onLink() {
        if (!manager || !manager.hasSelection)
            return
        const start = manager.selectionStart
        const length = manager.selectionLength
        const target = manager
        const presence = _presence
        const route = MessageInputFormatDialogs.showLink(bar)
        if (!route)
            return
        route.then(address => {
            if (presence.alive && typeof address === "string" && address.length > 0)
                target.applyLink(length, start, address)
        })
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.colors.slot146
    }

    ListView {
        id: list
        objectName: "messageInputFormatButtons"
        anchors { left: parent.left; right: divider.left; rightMargin: 8; top: parent.top; bottom: parent.bottom
                  topMargin: 4; bottomMargin: 4 }
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: bar.buttons
        delegate: MessageInputFormatButton {
            required property var modelData
            objectName: "formatButton_" + modelData.name
            styleType: modelData.type
            codePoint: modelData.icon
            accessibleName: modelData.name
            isDisabled: !bar.isEnabled(modelData.type)
            onTapped: bar.onButton(modelData.type)
        }
    }

    Rectangle {
        id: divider
        anchors { right: closeIcon.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        width: 1
        height: 32
        color: Theme.colors.slot146
    }

    Item {
        id: closeIcon
        objectName: "messageInputFormatClose"
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        width: 24
        height: 24
        Accessible.role: Accessible.Button
        Accessible.name: Texts.close

        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: 59670
            size: 24
            color: Theme.colors.slot119
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -8
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.closeRequested()
        }
    }
}
