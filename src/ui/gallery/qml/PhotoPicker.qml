import QtQuick
import Quelt.Core.Theme

// The picture chooser of the group and profile forms: 84 across, with an
// add badge when there is nothing to show and a replace badge otherwise.
PhotoPickerContainer {
    id: root
    objectName: "photoPicker"

    property var pickAction: null
    // The current avatar's address; null or undefined when there is none.
    // An empty address shows the placeholder with the replace badge.
    property var avatarUrl: undefined
    readonly property bool hasAvatarUrl: avatarUrl !== undefined && avatarUrl !== null
    readonly property int badgeGlyph: hasPhoto || hasAvatarUrl ? 0xE88D : 0xE88A

    url: hasAvatarUrl ? String(avatarUrl) : ""
    size: 84
    badgeSize: 24
    borderWidth: 1
    badgeColor: Theme.colors.slot32
    borderColor: Theme.colors.slot13
    onTapped: if (typeof pickAction === "function") pickAction()

    badgeIcon: Component {
        QueltIcon {
            objectName: "photoPickerBadgeIcon"
            family: "QueltIcons24"
            codePoint: root.badgeGlyph
            size: 12
            color: Theme.colors.slot101
        }
    }
    placeholder: Component {
        Rectangle {
            objectName: "photoPickerGradient"
            width: 84
            height: 84
            radius: 42
            color: "transparent"
            Canvas {
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    const g = ctx.createRadialGradient(42, 42, 0, 42, 42, 42)
                    g.addColorStop(0, "#741FFF")
                    g.addColorStop(1, "#A772FF")
                    ctx.fillStyle = g
                    ctx.beginPath()
                    ctx.arc(42, 42, 42, 0, 2 * Math.PI)
                    ctx.fill()
                }
            }
            QueltIcon {
                anchors.centerIn: parent
                family: "AppIcons28"
                codePoint: 0xE901
                size: 28
                color: Theme.colors.slot101
            }
        }
    }
}
