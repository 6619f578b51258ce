import QtQuick
import Quelt.Core.Theme

// What the secondary pane shows while nothing is open in it.
Rectangle {
    objectName: "chatLayoutEmptySecondary"
    color: Theme.colors.bgPage
}
