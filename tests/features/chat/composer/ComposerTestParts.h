#pragma once

// Small pieces the composer's tests share: files to attach, written into a
// folder of the test's own, and the outgoing queue and draft store the
// composer's services reach.

#include <ChatSendingManager.h>
#include <MessageInputModel.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::chat::test {

// A file of `dir` holding `bytes`; returns its path.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A file of `dir` of `size` bytes (sparse where the file system allows).
inline QString sizedFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return path;
}

// What the composer hands over goes to `queue`, and is recorded.
inline auto sendingInto(ChatSendingManager &queue, QList<ChatSendingManager::SendOptions> &handedOver)
{
    return [&queue, &handedOver](const QString &room, const QString &text, ChatSendingManager::SendOptions o) {
        handedOver << o;
        queue.sendMessage(room, text, std::move(o));
    };
}

// The same through the queue's outbox first, as the program hands messages over.
inline QCoro::Task<ChatSendingManager::Queued> queueKept(ChatSendingManager *queue, QString room, QString text,
                                                         ChatSendingManager::SendOptions options)
{
    co_return co_await queue->queueMessage(std::move(room), std::move(text), std::move(options));
}

inline auto queueingInto(ChatSendingManager &queue, QList<ChatSendingManager::SendOptions> &handedOver)
{
    return [&queue, &handedOver](QString room, QString text, ChatSendingManager::SendOptions o) {
        handedOver << o;
        return queueKept(&queue, std::move(room), std::move(text), std::move(o));
    };
}

// Drafts saved by room into `drafts`; an empty text removes the room's.
inline auto savingDraftsIn(QHash<QString, QString> &drafts)
{
    return [&drafts](const QString &room, const QString &text) {
        if (text.isEmpty())
            drafts.remove(room);
        else
            drafts.insert(room, text);
    };
}

// QML of a white page with the composer at its bottom, over the required
// `environment` and `controller`; its host, named "host", writes into
// "!room:hs.example". `rootBody` adds declarations to the page, `hostBody`
// to the host.
inline QString composerPageQml(const char *rootBody = "", const char *hostBody = "")
{
    return QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Composer
Rectangle {
    id: root
    color: "white"
    required property MessageInputEnvironment environment
    required property MessageInputController controller
%1
    MessageInputWidgetWrapper {
        id: host
        objectName: "host"
        roomId: "!room:hs.example"
        environment: root.environment
        controller: root.controller
%2
    }
    Loader {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        active: host.widgetModel !== null
        sourceComponent: MessageInput { viewModel: host.widgetModel }
    }
}
)")
        .arg(QString::fromUtf8(rootBody), QString::fromUtf8(hostBody));
}

// Texts of the items pending in the queue for `room`, files by name.
inline QStringList pendingNames(const ChatSendingManager &queue, const QString &room)
{
    QStringList out;
    for (const auto &item : queue.processing().value(room)) {
        const auto &data = dataOf(item);
        out << (data.file ? baseOf(*data.file).name : data.text.value_or(QString()));
    }
    return out;
}

} // namespace quelt::chat::test
