import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Call
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups

// The first audio sheet: inputs or outputs. Closes its sheet with
// SelectAudioItem.Inputs or SelectAudioItem.Outputs.
Column {
    id: root
    objectName: "callSelectAudio"
    width: parent ? parent.width : implicitWidth

    AlertBottomActionDouble {
        objectName: "callSelectAudioInputs"
        width: root.width
        icon: 59720
        iconFamily: "QueltIcons24"
        title: Texts.call_audio_inputs
        onTapped: root.closeSheet(SelectAudioItem.Inputs)
    }
    Item {
        width: root.width
        height: 1
        Rectangle { x: 68; width: parent.width - 68; height: 1; color: Theme.divider }
    }
    AlertBottomActionDouble {
        objectName: "callSelectAudioOutputs"
        width: root.width
        icon: 59775
        iconFamily: "QueltIcons24"
        title: Texts.call_audio_outputs
        onTapped: root.closeSheet(SelectAudioItem.Outputs)
    }

    function closeSheet(item) {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop(item)
    }
}
