import QtQuick
import Quelt.Core.Theme

// The loading bar under the app bar: the active tab's progress, eased over
// 300 ms from its last value (from nothing when it appears).
Item {
    id: root

    property bool loading: false
    property real value: 0

    implicitHeight: 4
    Rectangle {
        id: bar
        objectName: "browserProgressBar"
        visible: root.loading
        height: parent.height
        width: parent.width * shown
        color: Theme.colors.slot61
        property real shown: 0
        Behavior on shown { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }
    onLoadingChanged: if (!loading) bar.shown = 0
    onValueChanged: if (loading) bar.shown = Math.max(0, Math.min(1, value))
    Component.onCompleted: if (loading) bar.shown = value
}
