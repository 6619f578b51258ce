import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Orvane

// One way into the quests: a picture, a title and a line below it; the whole
// panel is the tap target.
Rectangle {
    id: item
    property string title
    property string subtitle
    property string image
    signal tapped()

    radius: 16
    color: tap.pressed ? OrvaneColors.panelPressed : OrvaneColors.panel
    implicitHeight: Math.max(picture.height, texts.implicitHeight) + 32

    Image {
        id: picture
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 64
        height: 64
        sourceSize: Qt.size(128, 128)
        fillMode: Image.PreserveAspectFit
        source: item.image
    }
    Column {
        id: texts
        anchors { left: picture.right; leftMargin: 16; right: parent.right; rightMargin: 16;
                  verticalCenter: parent.verticalCenter }
        spacing: 4
        Text {
            objectName: "orvaneWelcomeItemTitle"
            width: parent.width
            text: item.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.texts.headlineMedium.font
            color: OrvaneColors.text
        }
        Text {
            width: parent.width
            text: item.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodySmall.font
            color: OrvaneColors.textSecondary
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { id: tap; gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: item.tapped() }
}
