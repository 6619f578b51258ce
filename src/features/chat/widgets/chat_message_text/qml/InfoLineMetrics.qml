pragma Singleton
import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// How wide a message's info line is (ChatMessageInfoLine: edited mark,
// pinned mark, time, delivery mark, 2 px apart), measured once for all
// light bubbles, so their text keeps the room at its first layout. The
// widest time digits are assumed.
QtObject {
    readonly property TextMetrics time: TextMetrics {
        font: Theme.texts.bodySmall.font
        text: "00:00"
    }
    readonly property TextMetrics edited: TextMetrics {
        font: Theme.texts.bodySmall.font
        text: Texts.edited
    }

    // Measured once: a metrics object measures again at every read.
    readonly property real timeWidth: Math.ceil(time.advanceWidth) + 2
    readonly property real editedWidth: Math.ceil(edited.advanceWidth) + 2

    // The time, then each mark shown with the 2 px before it (no list is
    // made: this runs for every bubble a list shows).
    function width(isEdited, isPinned, showsStatus) {
        let total = timeWidth
        if (isEdited)
            total += editedWidth
        if (isPinned)
            total += 12 + 2
        if (showsStatus)
            total += 12 + 2
        return total
    }
}
