import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme
import Quelt.Ui

// The blurred top bar of the conversation screens: back button, a title
// that is one tap target, actions, and an optional strip under the bar.
// `blurSource` is the item that scrolls under the bar.
Item {
    id: root

    property Item blurSource: null
    property list<Item> titleItems
    property list<Item> actions
    property bool centreTitle: false
    property bool titleTappable: false
    property Item bottomStrip: null

    signal backPressed()
    signal titleTapped()

    readonly property real preferredHeight: 48 + (bottomStrip ? bottomStrip.implicitHeight : 0)

    width: parent ? parent.width : 0
    height: preferredHeight

    ShaderEffectSource {
        id: under
        anchors.fill: parent
        visible: false
        sourceItem: root.blurSource
        sourceRect: root.blurSource ? root.mapToItem(root.blurSource, 0, 0, root.width, root.height) : Qt.rect(0, 0, 0, 0)
    }
    GaussianBlur {
        anchors.fill: parent
        visible: root.blurSource !== null
        source: under
        radius: 16
        samples: 33
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot4
    }

    Item {
        id: bar
        width: root.width
        height: 48

        AppBarBackButton {
            id: back
            objectName: "appBarBack"
            anchors.verticalCenter: parent.verticalCenter
            onPressed: root.backPressed()
        }
        Column {
            id: titleColumn
            objectName: "appBarTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: root.centreTitle ? (root.width - width) / 2 : back.width
            children: root.titleItems
            TapHandler {
                enabled: root.titleTappable
                cursorShape: Qt.PointingHandCursor
                onTapped: root.titleTapped()
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            children: root.actions
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.colors.slot168
        }
    }

    Item {
        y: 48
        width: root.width
        height: root.bottomStrip ? root.bottomStrip.implicitHeight : 0
        children: root.bottomStrip ? [root.bottomStrip] : []
    }
}
