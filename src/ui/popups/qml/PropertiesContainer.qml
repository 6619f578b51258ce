import QtQuick
import Quelt.Core.Theme

// A rounded box of rows separated by 1 px dividers (none before the first
// or after the last), indented by `dividerIndent` (64 unless given) when
// `withDividerIndent` is set. A hidden row takes no room and brings no
// divider. It scrolls on its own only when `scrollable`.
Rectangle {
    id: root
    objectName: "propertiesContainer"

    default property list<Item> rows
    property bool withDividerIndent: false
    property var dividerIndent: undefined
    property bool scrollable: false
    readonly property real indent: withDividerIndent ? (dividerIndent !== undefined ? dividerIndent : 64) : 0

    // Whether a row above `index` is shown.
    function _shownBefore(index) {
        for (let i = 0; i < index; ++i)
            if (rows[i] && rows[i].visible)
                return true
        return false
    }

    implicitHeight: column.implicitHeight
    radius: 16
    color: Theme.colors.slot22
    clip: true

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        interactive: root.scrollable
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: root.width
            Repeater {
                model: root.rows.length
                Column {
                    width: column.width
                    Rectangle {
                        objectName: "propertiesDivider"
                        visible: index > 0 && root.rows[index] !== null && root.rows[index].visible
                                 && root._shownBefore(index)
                        x: root.indent
                        width: parent.width - root.indent
                        height: 1
                        color: Theme.colors.slot145
                    }
                    Item {
                        id: slot
                        width: parent.width
                        height: root.rows[index] && root.rows[index].visible ? root.rows[index].implicitHeight : 0
                        Component.onCompleted: {
                            const row = root.rows[index]
                            row.parent = slot
                            row.width = Qt.binding(() => slot.width)
                        }
                    }
                }
            }
        }
    }
}
