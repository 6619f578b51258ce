import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation.Routes
import Quelt.Ui

// "digital_persons_splash_screen": a spinner under a bare back button; a
// tap anywhere closes it.
Item {
    id: root
    objectName: "digitalPersonsSplash"

    function close() {
        const facade = AppNavigation.of(root)
        if (facade)
            facade.pop()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgPage
    }
    MouseArea {
        objectName: "digitalPersonsSplashBody"
        anchors.fill: parent
        onClicked: root.close()
    }
    CircularProgress {
        anchors.centerIn: parent
        size: 40
        color: Theme.colors.slot32
    }
    AppBarBackButton {
        objectName: "digitalPersonsSplashBack"
        onPressed: root.close()
    }
}
