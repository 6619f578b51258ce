import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Browser.Approvals

// Answers the in-page provider's approval requests over whatever it is
// placed on (the browser screen): the one open sheet is shown as a card
// over a dimmed backdrop; the close button, Reject and a click outside
// the card dismiss it. It listens from the moment it is created.
Item {
    id: root
    objectName: "approvalsListenerWidget"

    readonly property alias model: listener
    readonly property bool listening: started
    property bool started: false

    ApprovalsListenerModel { id: listener }
    Component.onCompleted: started = listener.start()

    // The open sheet's rows, made anew for each sheet.
    property var madeRows: []
    Component {
        id: rowComponent
        PropertyItem {
            id: rowItem
            // A tap anywhere on the row copies its value, as its copy
            // button does.
            TapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: rowItem.copyToClipboard()
            }
        }
    }
    Connections {
        target: listener
        function onSheetChanged() {
            const old = root.madeRows
            const made = []
            for (const row of listener.rows)
                made.push(rowComponent.createObject(rowsBox, { objectName: "row_" + row.label,
                                                                label: row.label, value: row.value }))
            rowsBox.rows = made
            root.madeRows = made
            for (const item of old)
                item.destroy()
        }
    }

    Rectangle {
        id: scrim
        objectName: "approvalsScrim"
        anchors.fill: parent
        visible: listener.sheet !== ""
        color: Theme.colors.slot15

        MouseArea {
            anchors.fill: parent
            onClicked: listener.dismiss()
        }

        Rectangle {
            id: card
            objectName: "approvalSheet"
            width: Math.min(375, parent.width - 24)
            height: Math.min(parent.height - 24, header.height + body.implicitHeight + buttons.height + 36)
            anchors.centerIn: parent
            radius: 16
            color: Theme.colors.slot18

            // Clicks on the card stay on it.
            MouseArea { anchors.fill: parent }

            Item {
                id: header
                width: parent.width
                height: 48
                Text {
                    objectName: "sheetTitle"
                    anchors.centerIn: parent
                    width: parent.width - 96
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: listener.title
                    textFormat: Text.PlainText
                    font: Theme.texts.titleSmall.font
                    color: Theme.texts.titleSmall.color
                }
                ButtonBack {
                    objectName: "sheetClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    accessibleName: "Close"
                    onPressed: listener.dismiss()
                }
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: buttons.top
                anchors.margins: 12
                contentHeight: body.implicitHeight
                clip: true

                Column {
                    id: body
                    width: parent.width
                    spacing: 12

                    Text {
                        objectName: "noAccount"
                        visible: listener.sheet === "grant" && !listener.hasAccount
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "No account"
                        textFormat: Text.PlainText
                        color: Theme.texts.bodyMedium.color
                    }

                    PropertiesContainer {
                        id: rowsBox
                        objectName: "sheetRows"
                        visible: listener.rows.length > 0
                        width: parent.width
                    }

                    Column {
                        objectName: "feeBlock"
                        visible: listener.feesShown
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: [{ label: "Fees", text: listener.feesText },
                                    { label: "Quelt fee", text: listener.queltFeeText }]
                            Item {
                                objectName: "fee_" + modelData.label
                                property string shown: modelData.text
                                width: parent.width
                                height: 24
                                Text {
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    color: Theme.texts.bodyMedium.color
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    color: Theme.texts.bodyMedium.color
                                }
                                CircularProgress {
                                    objectName: "spinner"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 16
                                    strokeWidth: 2
                                    visible: listener.feesPending
                                }
                            }
                        }
                        Text {
                            objectName: "feeError"
                            visible: listener.feeError !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: listener.feeError
                            textFormat: Text.PlainText
                            color: Theme.colors.slot139
                        }
                    }

                    // The network sheets: a placeholder with no control.
                    Item {
                        objectName: "networkPlaceholder"
                        visible: listener.sheet === "addNetwork" || listener.sheet === "changeNetwork"
                        width: parent.width
                        height: visible ? 120 : 0
                    }
                }
            }

            Row {
                id: buttons
                objectName: "sheetButtons"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                height: visible ? implicitHeight : 0
                visible: listener.sheet !== "addNetwork" && listener.sheet !== "changeNetwork"
                         && !(listener.sheet === "grant" && !listener.hasAccount)
                spacing: 12
                ButtonSecondary {
                    objectName: "rejectButton"
                    width: (parent.width - 12) / 2
                    title: "Reject"
                    onPressed: listener.dismiss()
                }
                ButtonPrimary {
                    objectName: "submitButton"
                    width: (parent.width - 12) / 2
                    title: listener.sheet === "grant" ? "Allow" : "Submit"
                    isDisabled: !listener.submitEnabled || listener.authenticating
                    onPressed: listener.submit(root)
                }
            }
        }
    }
}
