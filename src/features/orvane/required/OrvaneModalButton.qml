import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui

// The sheet's full-width translucent button; a tap acts only when it is
// neither disabled nor loading.
Rectangle {
    id: button
    property string label
    property bool disabled: false
    property bool loading: false
    signal tapped()

    implicitHeight: 52
    radius: 12
    color: press.pressed && !disabled && !loading ? OrvaneColors.panelPressed : OrvaneColors.panel

    Row {
        anchors.centerIn: parent
        spacing: 8
        Ui.CircularProgress {
            visible: button.loading
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font.family: Theme.texts.titleMedium.font.family
            font.pixelSize: Theme.texts.titleMedium.font.pixelSize
            font.bold: true
            color: button.disabled ? OrvaneColors.textDisabled : OrvaneColors.text
        }
    }
    TapHandler {
        id: press
        onTapped: {
            if (!button.disabled && !button.loading)
                button.tapped()
        }
    }
}
