import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui.Popups

// The history list: a date row per day, newest first, then that day's
// visits, newest first. A row opens its address again; its delete button
// (shown while the pointer is over the row) removes it. Opening the list
// clears its filter.
DesktopPopupBodyWrapper {
    id: root
    objectName: "browserHistoryView"

    property QtObject screenModel: null
    // After a row was chosen; the opener closes the list.
    signal chosen()

    implicitHeight: screenModel && screenModel.historyEmpty ? empty.implicitHeight : list.contentHeight

    Component.onCompleted: if (screenModel) screenModel.resetHistoryFilter()

    // A tap anywhere takes the keyboard focus away from the fields.
    TapHandler { onTapped: root.forceActiveFocus() }

    Text {
        id: empty
        objectName: "browserHistoryEmpty"
        visible: root.screenModel !== null && root.screenModel.historyEmpty
        width: parent.width
        padding: 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: Texts.browser_history_empty
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }

    ListView {
        id: list
        objectName: "browserHistoryList"
        visible: !empty.visible
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.screenModel ? root.screenModel.history : null
        delegate: Loader {
            id: row
            width: ListView.view.width
            required property string kind
            required property string dateText
            required property string title
            required property string subtitle
            required property string itemId
            required property bool lastInGroup
            sourceComponent: kind === "date" ? dateRow : itemRow
            Component {
                id: dateRow
                BrowserHistoryDateRow { text: row.dateText }
            }
            Component {
                id: itemRow
                BrowserHistoryItemRow {
                    objectName: "browser_history_item_" + row.itemId
                    title: row.title
                    subtitle: row.subtitle
                    lastInGroup: row.lastInGroup
                    onPressed: {
                        root.screenModel.openHistoryItem(row.itemId)
                        root.chosen()
                    }
                    onDeleted: root.screenModel.deleteHistoryItem(row.itemId)
                }
            }
        }
    }
}
