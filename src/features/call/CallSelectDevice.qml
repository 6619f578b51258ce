import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Ui as Ui

// The devices of one kind, the current one ticked. Tapping a row runs
// `action` with its device and closes the sheet. A device is a map
// {deviceId, kind, label}.
Column {
    id: root
    objectName: "callSelectDevice"
    width: parent ? parent.width : implicitWidth

    property var devices: []
    property var selectedDevice: null
    property var action: null

    function isSelected(device) {
        return !!selectedDevice && device.label === selectedDevice.label && device.deviceId === selectedDevice.deviceId
    }

    Repeater {
        model: root.devices
        delegate: Column {
            id: entry
            required property var modelData
            required property int index
            width: root.width

            Item {
                objectName: "callDevice_" + entry.index
                width: entry.width
                height: Math.max(label.implicitHeight, check.height) + 32

                Text {
                    id: label
                    objectName: "callDeviceLabel"
                    x: 16
                    width: parent.width - 32 - check.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font: Theme.texts.titleMedium.font
                    color: Theme.texts.titleMedium.color
                }
                Ui.AppCheckbox {
                    id: check
                    objectName: "callDeviceCheck"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    value: root.isSelected(entry.modelData)
                }
                // The whole padded row takes the tap, its empty parts too.
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.choose(entry.modelData)
                }
            }
            Item {
                visible: entry.index < root.devices.length - 1
                width: entry.width
                height: visible ? 1 : 0
                Rectangle { x: 16; width: parent.width - 16; height: 1; color: Theme.divider }
            }
        }
    }

    function choose(device) {
        if (typeof action === "function")
            action(device)
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop()
    }
}
