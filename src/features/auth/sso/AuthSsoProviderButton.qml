import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// A provider's sign-on button: its icon and name, centred.
Rectangle {
    id: root
    objectName: "authSsoProvider_" + (provider ? provider.id : "")

    property var provider: null

    signal tapped()

    // The bundled icon for the theme, else the provider's own picture, else none.
    readonly property string assetIcon: !provider ? ""
                                        : Theme.isDark ? (provider.darkIcon || "") : (provider.lightIcon || "")
    readonly property string iconSource: assetIcon.length > 0 ? "qrc:/qt/qml/Quelt/Features/Auth/" + assetIcon
                                         : provider && provider.iconUrl ? "image://quelt-media/" + encodeURIComponent(provider.iconUrl)
                                         : ""

    implicitHeight: 48
    height: 48
    radius: 16
    color: mouse.down ? Theme.colors.bgPageAccentGrey : "transparent"
    border.width: 1
    border.color: Theme.colors.strokeInput


    Row {
        anchors.centerIn: parent
        spacing: 8
        Item {
            objectName: "authSsoProviderIconBox"
            visible: root.iconSource.length > 0
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            Image {
                objectName: "authSsoProviderIcon"
                anchors.fill: parent
                source: root.iconSource
                sourceSize: Qt.size(48, 48)
                fillMode: Image.PreserveAspectFit
            }
        }
        Text {
            objectName: "authSsoProviderName"
            anchors.verticalCenter: parent.verticalCenter
            text: root.provider ? root.provider.name : ""
            font: Theme.texts.headlineSmall.font
            color: Theme.texts.headlineSmall.color
            textFormat: Text.PlainText
        }
    }
    // Mouse, or Tab then Space or Enter; the ink shows only the focus ring.
    Kit.InkResponse {
        id: mouse
        objectName: "authSsoProviderInk"
        anchors.fill: parent
        radius: 16
        hoverColor: "transparent"
        splashColor: "transparent"
        accessibleName: root.provider ? root.provider.name : ""
        onTapped: root.tapped()
    }
}
