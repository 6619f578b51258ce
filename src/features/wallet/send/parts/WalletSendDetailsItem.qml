import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui.Popups

// One labelled value of a transfer's details: the title in small secondary
// text above the value (text in medium title style, or the large body style
// with `valueLarge`, or the view placed inside with `customValue`; a text
// value in `valueColor` when it must stand out), with a divider under it.
// A `copyable` value (an address the user should compare before signing)
// is shown whole, can be selected with the mouse and has a copy button.
Item {
    id: root

    property string title
    property string value
    property bool valueLarge: false
    property bool divider: true
    property bool customValue: false
    property bool copyable: false
    property string copiedMessage: Texts.wallet_address_copied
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
            visible: !root.customValue && !root.copyable
            width: parent.width
            text: root.copyable ? "" : root.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: root.valueLarge ? Theme.texts.bodyLarge.font : Theme.texts.titleMedium.font
            color: root.valueColor
        }
        Item {
            objectName: "detailsCopyable"
            visible: root.copyable && !root.customValue
            width: parent.width
            height: Math.max(selectable.implicitHeight, copy.height)
            TextEdit {
                id: selectable
                objectName: "detailsSelectableValue"
                width: parent.width - copy.width - 8
                text: root.copyable ? root.value : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font: root.valueLarge ? Theme.texts.bodyLarge.font : Theme.texts.titleMedium.font
                color: root.valueColor
                selectionColor: Theme.textSelection
            }
            CopyButton {
                id: copy
                objectName: "detailsCopy"
                x: parent.width - width
                text: root.value
                copiedMessage: root.copiedMessage
            }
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
