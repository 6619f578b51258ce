import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Features.Chat.Message

// The message overlay: the window blurred and darkened, the message drawn
// again at its place, the menu next to the pointer and, where the message
// may receive reactions, the quick reactions above it. A tap anywhere else
// or Escape closes it; so does every entry and every reaction (the opener
// runs them).
Item {
    id: root
    objectName: "messageOverlay"

    // {entry, text, destructive, iconFamily, codePoint} in display order.
    property var entries: []
    // What lies under the overlay, blurred behind it.
    property Item blurSource: null
    // The message view that was clicked, and the copy drawn above the blur.
    property Item messageItem: null
    property Component messageCopy: null
    // The pointer in the overlay's coordinates; -1: no tap.
    property real tapX: -1
    property real tapY: -1
    property bool hasReactions: false
    // The account's reaction catalogue (a ReactionsPickerModel): the quick
    // row, the search, and the recent reactions a pick updates. Without
    // one, `quickReactions` (a list of emojis) fills the quick row.
    property QtObject picker: null
    property var quickReactions: []

    signal closeRequested()
    signal entryChosen(string entry)
    signal reactionChosen(string key)
    // The more-reactions button opened the reaction search.
    signal searchRequested()

    // A reaction from the quick row or the search: it becomes the most
    // recent one, then goes to the message.
    function pickReaction(emoji) {
        if (picker)
            picker.pick(emoji)
        root.reactionChosen(emoji)
    }

    readonly property point messageAt: messageItem ? messageItem.mapToItem(root, 0, 0) : Qt.point(0, 0)
    readonly property real messageY: messageAt.y
    readonly property real menuHeight: entries.length * 58
    readonly property var place: ChatMessageOverlayGeometry.place(width, height, menuHeight, hasReactions,
                                                                 tapX, tapY, messageY)

    anchors.fill: parent
    // Takes the keyboard focus from the composer while open.
    focus: true
    // Escape closes the innermost layer: the reaction search back to the
    // quick row, else the overlay. Claimed before the window's shortcuts
    // (a drawer's, a popup's) can take it.
    Keys.onShortcutOverride: event => {
        if (event.key === Qt.Key_Escape)
            event.accepted = true
    }
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (panel.searchOpen) {
            panel.searchOpen = false
            root.forceActiveFocus()
        } else {
            root.closeRequested()
        }
    }
    NumberAnimation on opacity { from: 0; to: 1; duration: 200 }
    // Fades in as one picture: the menu never shows through the panel.
    layer.enabled: opacity < 1

    // The blurred picture lies where what it shows lies.
    readonly property rect blurRect: blurSource ? blurSource.mapToItem(root, 0, 0, blurSource.width, blurSource.height)
                                                : Qt.rect(0, 0, 0, 0)
    ShaderEffectSource {
        id: under
        x: root.blurRect.x; y: root.blurRect.y
        width: root.blurRect.width; height: root.blurRect.height
        visible: false
        sourceItem: root.blurSource
        live: false
    }
    GaussianBlur {
        objectName: "overlayBlur"
        x: root.blurRect.x; y: root.blurRect.y
        width: root.blurRect.width; height: root.blurRect.height
        visible: root.blurSource !== null
        source: under
        radius: 16
        samples: 33
    }
    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.4
    }
    MouseArea {
        objectName: "overlayOutside"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: root.closeRequested()
    }

    // Exactly over the message, wherever its list sits in the window.
    Loader {
        objectName: "messageCopy"
        // The message the copy shows (the copy reads its inputs from it).
        readonly property Item message: root.messageItem
        x: root.messageAt.x
        y: root.messageY
        width: root.messageItem ? root.messageItem.width : root.width
        sourceComponent: root.messageCopy
        enabled: false
    }

    Item {
        id: menuBox
        x: root.place.menuLeft >= 0 ? root.place.menuLeft
           : root.place.menuRight >= 0 ? root.width - root.place.menuRight - menu.width
           : (root.width - menu.width) / 2
        y: root.place.menuTop
        width: menu.width
        height: menu.height

        Rectangle {
            id: menu
            objectName: "overlayMenu"
            readonly property real widest: {
                let widest = 0
                for (let i = 0; i < rows.count; ++i) {
                    const row = rows.itemAt(i)
                    if (row) widest = Math.max(widest, row.implicitWidth)
                }
                return widest
            }
            width: widest
            height: root.menuHeight
            radius: 16
            color: Theme.colors.slot14
            clip: true

            Column {
                width: menu.width
                Repeater {
                    id: rows
                    model: root.entries
                    Item {
                        id: entryRow
                        required property var modelData
                        required property int index
                        objectName: "menuEntry_" + modelData.entry
                        width: menu.width
                        height: index < root.entries.length - 1 ? 57 : 56
                        implicitWidth: 16 + title.implicitWidth + 24 + 24 + 16
                        Text {
                            id: title
                            x: 16
                            width: parent.width - 16 - 24 - 24 - 16
                            height: 56
                            verticalAlignment: Text.AlignVCenter
                            text: entryRow.modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.texts.bodyLarge.font
                            color: Theme.colors.slot129
                        }
                        QueltIcon {
                            visible: entryRow.modelData.codePoint > 0
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            y: (56 - height) / 2
                            family: entryRow.modelData.iconFamily || "AppIcons24"
                            codePoint: entryRow.modelData.codePoint
                            size: 24
                            color: entryRow.modelData.destructive ? Theme.colors.slot122 : Theme.colors.slot108
                        }
                        Rectangle {
                            visible: entryRow.index < root.entries.length - 1
                            y: 56
                            width: parent.width
                            height: 1
                            color: Theme.colors.slot168
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.entryChosen(entryRow.modelData.entry)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: panel
        objectName: "reactionsPanel"
        // The quick row, or the reaction search in its place.
        property bool searchOpen: false
        visible: root.hasReactions
        width: 310
        height: searchOpen ? 310 : 44
        radius: searchOpen ? 16 : 22
        color: Theme.colors.slot14
        clip: true
        x: root.place.panelLeft >= 0 ? root.place.panelLeft : root.width - root.place.panelRight - width
        // The open search keeps clear of the window's bottom edge.
        y: searchOpen && root.height < root.place.panelTop + 310 ? root.height - 8 - 310 : root.place.panelTop

        // Taps inside the panel never reach the close area behind it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
        }

        ListView {
            objectName: "quickReactions"
            // The room left of the more button holds whole cells only, the
            // rest split on both sides, and a scroll comes to rest on a
            // cell's edge: no emoji shows cut in half.
            readonly property real room: more.x - 6
            visible: !panel.searchOpen
            x: 6 + (room - width) / 2
            width: Math.floor(room / 32) * 32
            anchors.verticalCenter: parent.verticalCenter
            height: 32
            orientation: ListView.Horizontal
            snapMode: ListView.SnapToItem
            clip: true
            // The catalogue as a list model: only the cells in view are made,
            // none ahead (each colour emoji costs a glyph load at opening).
            model: root.picker ? root.picker.quickModel : root.quickReactions
            cacheBuffer: 0
            delegate: Item {
                id: quickCell
                required property var model
                readonly property string modelData: model.emoji !== undefined ? model.emoji : model.modelData
                objectName: "quickReaction_" + modelData
                width: 32
                height: 32
                EmojiSymbol {
                    anchors.fill: parent
                    emoji: quickCell.modelData
                    size: 28
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.pickReaction(quickCell.modelData)
                }
            }
        }
        Rectangle {
            id: more
            objectName: "moreReactions"
            visible: !panel.searchOpen
            width: 32
            height: 32
            radius: 16
            anchors.right: parent.right
            anchors.rightMargin: 6
            y: (44 - height) / 2
            color: Theme.colors.slot21
            QueltIcon {
                anchors.centerIn: parent
                family: "QueltIcons16"
                codePoint: 59489
                size: 16
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    panel.searchOpen = true
                    root.searchRequested()
                }
            }
        }
        Loader {
            active: panel.searchOpen
            visible: active
            sourceComponent: ReactionsSearch {
                model: root.picker
                onCloseRequested: panel.searchOpen = false
                onPicked: emoji => root.pickReaction(emoji)
            }
        }
    }
}
