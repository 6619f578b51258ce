import QtQuick
import Quelt.Texts
import Quelt.Core.Localization
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Language": the eight languages by their own names, in one fixed order;
// the current one ticked ("in" counts as Bahasa Indonesia). Choosing a
// language switches every text at once; the ticked one stores nothing.
ProfileInnerPage {
    id: root
    objectName: "profileLocale"

    property ProfileScreenModel screenModel: null

    title: Texts.language

    component LocaleRow: PropertyActionItem {
        id: row
        property string code
        title: AppLocalize.getLocaleTitle(code)
        trailing: Component {
            Ui.AppCheckbox {
                objectName: "rowTick"
                value: AppLocalize.locale.length > 0 && root.screenModel !== null && root.screenModel.isCurrentLocale(row.code)
            }
        }
        onPressedAction: () => { if (root.screenModel) root.screenModel.chooseLocale(row.code) }
    }

    PropertiesContainer {
        objectName: "profileLocaleGroup"
        width: parent ? parent.width : 0
        LocaleRow { objectName: "profileLocaleRow_id"; code: "id" }
        LocaleRow { objectName: "profileLocaleRow_de"; code: "de" }
        LocaleRow { objectName: "profileLocaleRow_en"; code: "en" }
        LocaleRow { objectName: "profileLocaleRow_es"; code: "es" }
        LocaleRow { objectName: "profileLocaleRow_fr"; code: "fr" }
        LocaleRow { objectName: "profileLocaleRow_pt"; code: "pt" }
        LocaleRow { objectName: "profileLocaleRow_ru"; code: "ru" }
        LocaleRow { objectName: "profileLocaleRow_sr"; code: "sr" }
    }
}
