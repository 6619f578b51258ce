import QtQuick
import QtQuick.Controls
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Features.Profile

// "Edit name": the display name in one field and Save, enabled while the
// text differs from the stored name; closes itself once the name is saved.
ProfileInnerPage {
    id: root
    objectName: "profileEditNameScreen"

    property ProfileScreenModel screenModel: null
    property ProfileEditNameModel model: null

    title: Texts.profile_edit_name

    Component.onCompleted: {
        if (screenModel)
            model = screenModel.makeEditNameModel(root)
    }

    Connections {
        target: root.model
        function onCloseRequested() {
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
        }
    }

    Ui.PrimaryTextField {
        id: field
        objectName: "profileEditNameField"
        width: parent ? parent.width : 0
        titleText: Texts.name
        text: root.model ? root.model.initialText : ""
        maxLines: 1
        isAutofocus: true
        isEnable: !(root.model && root.model.busy)
        onChanged: value => { if (root.model) root.model.text = value }
        onSubmit: { if (root.model) root.model.submit() }
    }
    Ui.ButtonPrimary {
        objectName: "profileEditNameSave"
        width: parent ? parent.width : 0
        title: Texts.save
        isDisabled: !(root.model && root.model.canSave)
        onPressed: if (root.model) root.model.submit()
    }
    BusyIndicator {
        objectName: "profileEditNameBusy"
        x: parent ? (parent.width - width) / 2 : 0
        running: root.model !== null && root.model.busy
        visible: running
    }
}
