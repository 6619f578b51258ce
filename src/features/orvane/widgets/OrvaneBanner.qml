import QtQuick
import Quelt.Core.Theme

// A rounded translucent panel: a picture and, to its right, a wrapping text.
Rectangle {
    id: banner
    property string text
    property string image

    radius: 16
    color: OrvaneColors.panel
    implicitHeight: Math.max(picture.height, label.implicitHeight) + 32

    Image {
        id: picture
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 64
        height: 64
        sourceSize: Qt.size(128, 128)
        fillMode: Image.PreserveAspectFit
        source: banner.image
    }
    Text {
        id: label
        objectName: "orvaneBannerText"
        anchors { left: picture.right; leftMargin: 16; right: parent.right; rightMargin: 16;
                  verticalCenter: parent.verticalCenter }
        text: banner.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.bodyMedium.font
        color: OrvaneColors.text
    }
}
