import QtQuick
import Quelt.Core.Theme

// The rounded box that holds a transfer's details rows.
Rectangle {
    id: root
    default property alias rows: column.data

    implicitWidth: 320
    implicitHeight: column.implicitHeight
    radius: 16
    color: Theme.colors.bgPageAccentGrey

    Column {
        id: column
        x: 16
        width: root.width - 32
    }
}
