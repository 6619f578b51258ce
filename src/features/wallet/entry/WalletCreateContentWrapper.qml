import QtQuick

// A step's body: in a vertical scroll view when `scrolling`, otherwise as it
// is; with space below when `bottomPadding`.
Item {
    id: root
    property bool scrolling: false
    property bool bottomPadding: false
    default property alias content: holder.data
    readonly property Flickable flickable: scroll
    readonly property real spaceBelow: bottomPadding ? 16 : 0

    implicitHeight: holder.childrenRect.height + spaceBelow

    Flickable {
        id: scroll
        objectName: "walletStepScroll"
        anchors.fill: parent
        interactive: root.scrolling
        clip: root.scrolling
        contentWidth: width
        contentHeight: holder.childrenRect.height + root.spaceBelow
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: holder
            width: scroll.width
            height: Math.max(childrenRect.height, root.scrolling ? 0 : scroll.height - root.spaceBelow)
        }
    }
}
