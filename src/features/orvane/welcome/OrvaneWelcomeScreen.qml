import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Features.Orvane

// "orvane_welcome_screen": the entrance of the quests. Fast Track opens the
// first steps, Team Play the Rooms Tracker, the link the network's site in
// the built-in browser (leaving the quest pages).
Rectangle {
    id: page
    objectName: "orvaneWelcomeScreen"
    color: OrvaneColors.page

    property var routeArguments: ({})

    OrvaneWelcomeModel { id: welcome }

    function facade() { return AppNavigation.of(page) }

    OrvaneAppBar {
        id: bar
        objectName: "orvaneWelcomeAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Texts.orvane_welcome_app_bar_title
        headline: true
    }

    Flickable {
        id: flick
        objectName: "orvaneWelcomeScroll"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        contentHeight: Math.max(height, content.height + 48)

        Column {
            id: content
            width: Math.min(flick.width - 48, 560)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)
            spacing: 16

            // A band across the middle of the picture.
            Item {
                width: parent.width
                height: Math.round(width * 0.32)
                clip: true
                Image {
                    anchors.centerIn: parent
                    width: parent.width
                    height: width / 2
                    sourceSize: Qt.size(1024, 512)
                    fillMode: Image.PreserveAspectFit
                    source: "assets/images/orvane/orvane_logo.png"
                }
            }
            Text {
                objectName: "orvaneWelcomeTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.orvane_welcome_title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.headlineLarge.font
                color: OrvaneColors.text
            }
            Text {
                objectName: "orvaneWelcomeSubtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.orvane_welcome_subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyMedium.font
                color: OrvaneColors.textSecondary
            }
            Item { width: 1; height: 8 }
            OrvaneWelcomeItem {
                objectName: "orvaneWelcomeRequired"
                width: parent.width
                title: Texts.orvane_welcome_required_title
                subtitle: Texts.orvane_welcome_required_subtitle
                image: "assets/images/orvane/door_outline_64.png"
                onTapped: page.facade().pushNamed("orvane_screen")
            }
            OrvaneWelcomeItem {
                objectName: "orvaneWelcomeSocial"
                width: parent.width
                title: Texts.orvane_welcome_social_title
                subtitle: Texts.orvane_welcome_social_subtitle
                image: "assets/images/orvane/checklist_outline_64.png"
                onTapped: page.facade().pushNamed("orvane_social_screen")
            }
            Item { width: 1; height: 8 }
            Rectangle {
                objectName: "orvaneWelcomeLink"
                anchors.horizontalCenter: parent.horizontalCenter
                width: linkText.implicitWidth + 40
                height: 40
                radius: 20
                color: OrvaneColors.linkPill
                Text {
                    id: linkText
                    objectName: "orvaneWelcomeLinkText"
                    anchors.centerIn: parent
                    text: Texts.orvane_welcome_link
                    textFormat: Text.PlainText
                    font: Theme.texts.labelMedium.font
                    color: OrvaneColors.completed
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: {
                        // Only the navigator's first route stays below the browser.
                        const stack = Nav.Navigation.of(page)
                        page.facade().pushNamedAndRemoveUntil("browser_screen",
                                                              route => stack.routeBelow(route) === null,
                                                              { link: welcome.siteAddress })
                    }
                }
            }
        }
    }
}
