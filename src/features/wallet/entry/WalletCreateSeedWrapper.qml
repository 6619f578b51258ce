import QtQuick

// Gives its child the remaining height when `expand` is set.
Item {
    id: root
    property bool expand: false
    default property alias content: holder.data
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        width: root.width
        height: root.expand ? root.height : childrenRect.height
    }
}
