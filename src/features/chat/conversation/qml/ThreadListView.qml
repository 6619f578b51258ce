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
        text: "Threads error"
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

    ListView {
        id: list
        objectName: "threadList"
        anchors.fill: parent
        anchors.topMargin: bar.height
        anchors.bottomMargin: 16
        visible: view.threads && view.threads.state !== "error" && view.threads.threads.length > 0
        verticalLayoutDirection: ListView.BottomToTop
        clip: true
        model: view.threads ? view.threads.threads : []
        spacing: 8
        footer: Item {
            width: list.width
            height: view.threads && view.threads.state === "loading" ? 40 : 0
            Ui.CircularProgress { anchors.centerIn: parent; visible: parent.height > 0; size: 24 }
        }
        delegate: Column {
            required property var modelData
            required property int index
            width: list.width
            spacing: 8
            Text {
                textFormat: Text.PlainText
                visible: modelData.dateTitle.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                text: modelData.dateTitle
                font.pixelSize: 13
                color: Theme.colors.slot9
            }
            Rectangle {
                objectName: "root_thread_event_" + modelData.eventId
                x: modelData.own ? parent.width - width - 12 : 12
                width: Math.min(600, parent.width - 24)
                height: bubble.implicitHeight + 16
                radius: 12
                color: modelData.own ? Theme.colors.slot6 : Theme.colors.slot168
                Column {
                    id: bubble
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: modelData.senderName
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.colors.slot1
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "threadRootBody"
                        width: parent.width
                        text: modelData.body
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: Theme.colors.slot1
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "threadRootCount"
                        text: modelData.more ? Texts.tr.thread_messages_count_more(modelData.count)
                                             : Texts.tr.thread_messages_count(modelData.count)
                        font.pixelSize: 12
                        color: Theme.colors.slot9
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.threads.choose(index)
                }
            }
        }
        // Near the oldest thread (the top) the next page comes; so does it
        // when the list does not fill the view.
        function check() {
            if (!view.threads || view.threads.state === "loading" || view.threads.allLoaded)
                return
            if (contentHeight <= height || atYBeginning || contentY - originY < 50)
                view.threads.loadNext()
        }
        onContentYChanged: check()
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
