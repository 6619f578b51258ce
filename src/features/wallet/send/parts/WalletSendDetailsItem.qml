import QtQuick
import Quelt.Core.Theme

// One labelled value of a transfer's details: the title in small secondary
// text above the value (text in medium title style, or the large body style
// with `valueLarge`, or the view placed inside with `customValue`; a text
// value in `valueColor` when it must stand out), with a divider under it.
Item {
    id: root

    property string title
    property string value
    property bool valueLarge: false
    property bool divider: true
    property bool customValue: false
    readonly property color defaultValueColor: valueLarge ? Theme.texts.bodyLarge.color : Theme.texts.titleMedium.color
    property color valueColor: defaultValueColor
    default property alias content: custom.data

    implicitWidth: 320
    // A row of the details card spans it.
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + (divider ? 1 : 0)

    Column {
        id: column
        width: root.width
        topPadding: 12
        bottomPadding: 12
        spacing: 4
        Text {
            objectName: "detailsTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        Text {
            objectName: "detailsValue"
            visible: !root.customValue
            width: parent.width
            text: root.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: root.valueLarge ? Theme.texts.bodyLarge.font : Theme.texts.titleMedium.font
            color: root.valueColor
        }
        Item {
            id: custom
            visible: root.customValue
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }
    Rectangle {
        objectName: "detailsDivider"
        visible: root.divider
        anchors.bottom: parent.bottom
        width: root.width
        height: 1
        color: Theme.colors.slot145
    }
}
