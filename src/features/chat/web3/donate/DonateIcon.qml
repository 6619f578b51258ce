import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit
import Quelt.Features.Chat.Donate

// The round coin icon beside a donation: the donation's picture when it
// loads, otherwise a circle in the symbol's colour with its first letter.
Item {
    id: root

    // The donation's coin symbol and its optional "icon" text.
    property string symbol
    property string icon
    property real size: 24

    readonly property string imageSource: DonateIcons.imageSource(icon)
    readonly property bool showsImage: imageSource.length > 0 && picture.status === Image.Ready

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Graphic
    Accessible.name: symbol

    Rectangle {
        objectName: "donateIconCircle"
        anchors.fill: parent
        radius: width / 2
        visible: !root.showsImage
        color: DonateIcons.color(root.symbol)

        Text {
            objectName: "donateIconLetter"
            anchors.fill: parent
            anchors.margins: parent.width * 0.15
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: DonateIcons.letter(root.symbol)
            textFormat: Text.PlainText
            font.family: Theme.texts.titleMedium.font.family
            font.weight: Theme.texts.titleMedium.font.weight
            font.pixelSize: Theme.texts.titleMedium.font.pixelSize > 0 ? Theme.texts.titleMedium.font.pixelSize : 16
            // Shrunk to fit the circle, never grown.
            fontSizeMode: Text.Fit
            minimumPixelSize: 1
            color: Theme.colors.slot130
        }
    }

    Kit.CircleImage {
        id: picture
        objectName: "donateIconImage"
        size: root.size
        source: root.imageSource
        visible: root.showsImage
    }
}
