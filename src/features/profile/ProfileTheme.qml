import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// "Theme mode": system, light or dark, applied at once; the tick follows.
// Choosing the ticked mode changes and stores nothing.
ProfileInnerPage {
    id: root
    objectName: "profileTheme"

    title: Texts.theme_mode

    component ThemeRow: PropertyActionItem {
        id: row
        property int mode: ThemeMode.System
        property string picture
        svgIconPath: "qrc:/qt/qml/Quelt/Features/Profile/assets/" + picture
        trailing: Component {
            Ui.AppCheckbox { objectName: "rowTick"; value: Theme.mode === row.mode }
        }
        onPressedAction: () => { if (Theme.mode !== row.mode) Theme.mode = row.mode }
    }

    PropertiesContainer {
        width: parent ? parent.width : 0
        ThemeRow {
            objectName: "profileThemeRow_system"
            mode: ThemeMode.System
            picture: "theme_system.svg"
            title: Texts.theme_system
        }
        ThemeRow {
            objectName: "profileThemeRow_light"
            mode: ThemeMode.Light
            picture: "theme_light.svg"
            title: Texts.theme_light
        }
        ThemeRow {
            objectName: "profileThemeRow_dark"
            mode: ThemeMode.Dark
            picture: "theme_dark.svg"
            title: Texts.theme_dark
        }
    }
}
