pragma Singleton
import QtQuick
import Quelt.Ui.Popups
import Quelt.Features.Call

// The two-step audio device choice of a call: CallSelectAudio asks for
// inputs or outputs, then CallSelectDevice lists that kind. Dismissing the
// first sheet, or losing the view context meanwhile, opens no second one.
QtObject {
    id: sheets

    property Component _selectAudio: Component { CallSelectAudio {} }
    property Component _selectDevice: Component { CallSelectDevice {} }
    readonly property var _zero: ({ left: 0, top: 0, right: 0, bottom: 0 })

    // options: currentInput, currentOutput (device maps or null), inputs,
    // outputs (lists of device maps), onInput(device), onOutput(device).
    // Returns the first sheet's route, or null without a navigator.
    function selectAudio(context, options) {
        const o = options || {}
        const first = Popups.showAlertBottom(context, _selectAudio, { padding: _zero })
        if (!first)
            return null
        // A destroyed item reads as null here.
        const holder = { context: context }
        first.then(item => {
            if (item === undefined || item === null || !holder.context)
                return
            const outputs = item === SelectAudioItem.Outputs
            Popups.showAlertBottom(holder.context, _selectDevice, { padding: _zero, childProperties: {
                devices: (outputs ? o.outputs : o.inputs) || [],
                selectedDevice: (outputs ? o.currentOutput : o.currentInput) || null,
                action: outputs ? (o.onOutput || null) : (o.onInput || null)
            } })
        })
        return first
    }
}
