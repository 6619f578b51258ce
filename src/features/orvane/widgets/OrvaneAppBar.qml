import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes

// The quest pages' bar: the title centred, a back button that pops the page.
Item {
    id: bar
    property string title
    property bool headline: false

    implicitHeight: 56

    Rectangle { anchors.fill: parent; color: OrvaneColors.page }

    Item {
        objectName: "orvaneBack"
        width: 48
        height: 48
        anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: 0xE910
            color: OrvaneColors.text
        }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: {
                const facade = AppNavigation.of(bar)
                if (facade)
                    facade.pop()
            }
        }
    }

    Text {
        objectName: "orvaneAppBarTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 112)
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: bar.headline ? Theme.texts.headlineSmall.font : Theme.texts.titleMedium.font
        color: OrvaneColors.text
    }
}
