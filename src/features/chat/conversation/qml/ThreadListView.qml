import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Navigation as Nav
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Conversation

// The room's threads in the chat layout's side pane: "Threads" with the
// filter menu ("All discussions", "My discussions"), the roots with their
// message counts (the server's first at the bottom, a date title where the
// day changes), the next page when scrolled near the top; a tap opens the
// thread.
Item {
    id: view
    objectName: "threadListView"

    property ThreadListModel threads: null
    property bool menuOpen: false

    Rectangle { anchors.fill: parent; color: Theme.colors.bgPage }

    Text {
        textFormat: Text.PlainText
        objectName: "threadListError"
        anchors.centerIn: parent
        visible: view.threads && view.threads.state === "error"
        text: Texts.threads_error
        color: Theme.colors.slot1
    }
    Text {
        textFormat: Text.PlainText
        objectName: "threadListEmpty"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: view.threads && view.threads.state !== "error" && view.threads.threads.length === 0
        text: view.threads && view.threads.filter === "selfStarted" ? Texts.thread_list_my_empty : Texts.thread_list_empty
        color: Theme.colors.slot9
    }

    // The roots as the conversation draws its messages: the same bubbles,
    // reactions and thread summaries.
    ChatMessagesList {
        id: list
        objectName: "threadList"
        anchors.fill: parent
        anchors.topMargin: bar.height
        anchors.bottomMargin: 4
        visible: view.threads && view.threads.state !== "error" && view.threads.threads.length > 0
        binding: view.threads ? view.threads.messages : null
        // The list is filled by the thread list, not by a timeline, and its
        // roots are opened, not acted on.
        hasItems: true
        offersMenu: false
        loadState: "none"
        showsAvatars: true
        showSenderName: true
        showStatus: false
        // Near the oldest thread (the top) the next page comes; so does it
        // when the list does not fill the view.
        function check() {
            if (!view.threads || view.threads.state === "loading" || view.threads.allLoaded)
                return
            const flick = list.listView
            if (flick.contentHeight <= flick.height || flick.atYBeginning || flick.contentY - flick.originY < 50)
                view.threads.loadNext()
        }
        Connections {
            target: list.listView
            function onContentYChanged() { list.check() }
        }
        // A tap anywhere on a thread opens it; the bubbles' own actions do
        // nothing here.
        MouseArea {
            objectName: "threadListTaps"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: mouse => {
                const flick = list.listView
                const p = mapToItem(flick.contentItem, mouse.x, mouse.y)
                const row = flick.itemAt(p.x, p.y)
                if (row && row.kind === "message")
                    view.threads.chooseEvent(row.eventId)
            }
        }
        Ui.CircularProgress {
            objectName: "threadListLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            visible: view.threads && view.threads.state === "loading"
            size: 24
        }
    }
    Connections {
        target: view.threads
        function onChanged() { Qt.callLater(list.check) }
    }

    ChatAppBar {
        id: bar
        objectName: "threadListAppBar"
        blurSource: null
        centreTitle: true
        onBackPressed: {
            const navigator = Nav.Navigation.of(view)
            if (navigator)
                navigator.pop()
        }
        titleItems: [
            Text {
                textFormat: Text.PlainText
                objectName: "threadListTitle"
                text: Texts.thread_list_title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.colors.slot1
            }
        ]
        actions: [
            Rectangle {
                objectName: "threadListMenuButton"
                width: 40
                height: 40
                radius: 20
                color: menuArea.containsMouse ? Theme.colors.slot6 : "transparent"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\u22EF"
                    font.pixelSize: 22
                    color: Theme.colors.slot1
                }
                MouseArea {
                    id: menuArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: view.menuOpen = !view.menuOpen
                }
            }
        ]
    }

    Item {
        objectName: "threadListMenu"
        anchors.fill: parent
        visible: view.menuOpen
        z: 50
        MouseArea { anchors.fill: parent; onClicked: view.menuOpen = false }
        Rectangle {
            x: parent.width - width - 12
            y: bar.height + 4
            width: Math.min(320, parent.width - 24)
            height: entries.implicitHeight + 8
            radius: 12
            color: Theme.colors.bgPage
            border.color: Theme.colors.slot168
            Column {
                id: entries
                y: 4
                width: parent.width
                Repeater {
                    model: [
                        { key: "all", title: Texts.thread_list_filter_all_title,
                          description: Texts.thread_list_filter_all_description },
                        { key: "selfStarted", title: Texts.thread_list_filter_my_title,
                          description: Texts.thread_list_filter_my_description }
                    ]
                    delegate: Item {
                        required property var modelData
                        objectName: "threadFilter_" + modelData.key
                        width: entries.width
                        height: 60
                        Rectangle {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            radius: 9
                            border.color: Theme.colors.slot1
                            color: "transparent"
                            Rectangle {
                                objectName: "threadFilterMark_" + modelData.key
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                color: Theme.colors.slot1
                                visible: view.threads && view.threads.filter === modelData.key
                            }
                        }
                        Column {
                            x: 42
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 54
                            Text { textFormat: Text.PlainText; text: modelData.title; font.pixelSize: 15; color: Theme.colors.slot1 }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                elide: Text.ElideRight
                                text: modelData.description
                                font.pixelSize: 12
                                color: Theme.colors.slot9
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                view.menuOpen = false
                                view.threads.applyFilter(modelData.key)
                            }
                        }
                    }
                }
            }
        }
    }
}
