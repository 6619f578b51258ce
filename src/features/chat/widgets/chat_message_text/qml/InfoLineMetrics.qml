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

    function width(isEdited, isPinned, showsStatus) {
        let parts = [Math.ceil(time.advanceWidth) + 2]
        if (isEdited)
            parts.push(Math.ceil(edited.advanceWidth))
        if (isPinned)
            parts.push(12)
        if (showsStatus)
            parts.push(12)
        return parts.reduce((a, b) => a + b, 0) + 2 * (parts.length - 1)
    }
}
