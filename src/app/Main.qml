import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Core.Localization
import Quelt.Features.Initialization
import Quelt.Logic.Media
import Quelt.Ui.Popups

// The application root view. Language and theme are application-wide: a
// change of either repaints what is shown without restarting start-up, since
// the home screen below stays the same object.
Window {
    id: window

    // Made by the entry point; without it (a bare view) start-up does not run.
    property AppStartup startup: null
    // Read so that a language change re-evaluates every bound text.
    readonly property string locale: AppLocalize.locale
    // The media manager's picker, served by the dialogs below.
    readonly property MediaPicker picker: startup ? startup.mediaPicker : null

    objectName: "mainWindow"
    title: "Quelt"
    width: 1100
    height: 760
    minimumWidth: 375
    minimumHeight: 600
    visible: true
    color: Theme.colors.bgPage

    // Snack bars opened anywhere below are drawn over the whole window.
    SnackBarScope {
        objectName: "rootSnackBarScope"
        anchors.fill: parent

        Initialization {
            anchors.fill: parent
            startup: window.startup
        }
    }

    // Ctrl+Q ends the program the way closing its window does, whatever
    // screen or popup has the focus.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    // The system's file dialog and the camera view, for every pick the media
    // manager asks for. Made, by its file's address, at the first request
    // (which it is then handed), so that a start that picks nothing loads no
    // dialog module.
    Loader {
        id: pickerDialogs
        objectName: "mediaPickerDialogsLoader"
        anchors.fill: parent
        active: false
        source: "qrc:/qt/qml/Quelt/Logic/Media/MediaPickerDialogs.qml"
        onLoaded: {
            item.objectName = "mediaPickerDialogs"
            item.picker = Qt.binding(() => window.picker)
        }
    }
    Connections {
        target: window.picker
        enabled: pickerDialogs.status !== Loader.Ready
        function onPickRequested(kind, multiple) { window.openPickerDialogs().pick(kind, multiple) }
        function onCaptureRequested() { window.openPickerDialogs().capture() }
        function onSaveRequested(title, suggestedName) { window.openPickerDialogs().save(title, suggestedName) }
    }
    function openPickerDialogs() {
        pickerDialogs.active = true
        return pickerDialogs.item
    }
}
