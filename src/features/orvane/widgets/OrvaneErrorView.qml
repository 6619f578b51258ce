import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Orvane

// What a quest page shows in place of its content when the quest server
// could not be read: the same picture, words and retry on every page. A
// homeserver without the quest API is told apart from a failure.
Column {
    id: view
    // The homeserver does not offer quests at all.
    property bool questApiMissing: false
    signal retry()

    spacing: 12
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 96
        height: 96
        sourceSize: Qt.size(192, 192)
        source: "assets/images/orvane/orvane_error.png"
    }
    Text {
        objectName: "orvaneErrorTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: Texts.orvane_social_error_title
        textFormat: Text.PlainText
        font: Theme.texts.headlineSmall.font
        color: OrvaneColors.text
    }
    Text {
        objectName: "orvaneErrorDescription"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: view.questApiMissing ? Texts.orvane_unavailable_description : Texts.orvane_social_error_description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.bodyMedium.font
        color: OrvaneColors.textSecondary
    }
    Rectangle {
        objectName: "orvaneErrorRetry"
        width: parent.width
        height: 48
        radius: 12
        color: retryTap.pressed ? OrvaneColors.panelPressed : OrvaneColors.panel
        Text {
            anchors.centerIn: parent
            text: Texts.reload
            textFormat: Text.PlainText
            font: Theme.texts.titleMedium.font
            color: OrvaneColors.text
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { id: retryTap; gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: view.retry() }
    }
}
