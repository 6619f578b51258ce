import QtQuick

// Gives the items inside it a snack-bar messenger drawn over them (the
// window's messenger when placed at the root).
Item {
    id: scope
    default property alias content: holder.data
    readonly property alias scaffoldMessenger: messenger
    // Keeps the snack bars above controls along the bottom edge.
    property real bottomInset: 0

    Item { id: holder; anchors.fill: parent }
    SnackBarHost {
        id: messenger
        objectName: "snackBarHost"
        anchors.fill: parent
        anchors.bottomMargin: scope.bottomInset
        z: 1000
    }
}
