import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Features.Chat.EmojiPicker

// The category bar over the top of the emoji list: favourites, recent and
// one icon per shown section (marked in the selected colour), then the
// backspace key. A tap on an icon jumps to its section.
Item {
    id: root
    objectName: "emojisCategories"

    property EmojisPickerModel model: null
    property Item behind: null
    signal jump(real offset)
    signal backspace()

    height: 40
    clip: true

    MouseArea { anchors.fill: parent }
    ShaderEffectSource {
        id: backdrop
        sourceItem: root.behind
        sourceRect: Qt.rect(0, 0, root.width, root.height)
        width: root.width
        height: root.height
        visible: false
    }
    FastBlur {
        anchors.fill: parent
        source: backdrop
        radius: 24
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot11
        opacity: 0.8
    }
    ListView {
        objectName: "categoryIcons"
        anchors { left: parent.left; right: backspaceKey.left; top: parent.top; bottom: parent.bottom; topMargin: 4; bottomMargin: 4 }
        orientation: ListView.Horizontal
        clip: true
        model: root.model ? root.model.barIcons : []
        delegate: Item {
            id: icon
            required property var modelData
            objectName: modelData.kind === "category" ? "categoryIcon_" + modelData.category : "categoryIcon_" + modelData.kind
            width: 44
            height: 32
            QueltIcon {
                anchors.centerIn: parent
                family: "AppIcons24"
                codePoint: icon.modelData.codePoint
                size: 24
                color: icon.modelData.marked ? Theme.colors.slot2 : Theme.colors.slot115
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    const offset = root.model.jumpOffset(icon.modelData.kind, icon.modelData.category)
                    if (offset >= 0)
                        root.jump(offset)
                }
            }
        }
    }
    Item {
        id: backspaceKey
        objectName: "emojiBackspace"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 40
        height: 40
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: 59679
            size: 24
            color: Theme.colors.slot115
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.backspace()
        }
    }
}
