#pragma once

// One conversation on screen for the message view tests: a timeline, the
// list engine over a fake room, the list view with its actions, and fakes
// for the services the menu's entries use.

#include "Await.h"
#include "ChatMessageActions.h"
#include "ChatMessagesListBinding.h"
#include "ClientMessageServices.h"
#include "EventBuilder.h"
#include "IMessageListRoom.h"
#include "QmlTestHelper.h"
#include "Timeline.h"

#include <QFile>
#include <QQuickItem>

#include <memory>
#include <stdexcept>

namespace quelt::test {

const QString kRoom = QStringLiteral("!room:example.org");
const QString kMe = QStringLiteral("@me:example.org");

class FakeRoom : public IMessageListRoom {
public:
    QStringList reactions; // "eventId key"
    QStringList redactions;
    QStringList pinned;
    QCoro::Task<QString> sendReaction(QString, QString eventId, QString key) override
    {
        reactions << eventId + " " + key;
        co_return QStringLiteral("$reaction");
    }
    QCoro::Task<QString> redact(QString, QString eventId, QString) override
    {
        redactions << eventId;
        co_return QStringLiteral("$redaction");
    }
    QCoro::Task<QStringList> pinnedEvents(QString) override { co_return pinned; }
    QCoro::Task<> setPinnedEvents(QString, QStringList ids) override
    {
        pinned = ids;
        co_return;
    }
    QCoro::Task<std::optional<QString>> firstEventId(QString, std::optional<QString>) override
    {
        co_return std::nullopt;
    }
    bool canRedact(const QString &, const QString &) const override { return true; }
};

class FakeAttachments : public IMessageAttachments {
public:
    QByteArray bytes = "file bytes";
    bool fail = false;
    int downloads = 0;
    QCoro::Task<qint64> saveTo(matrix::MatrixEvent, QString path) override
    {
        ++downloads;
        if (fail)
            throw std::runtime_error("download failed");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write");
        co_return bytes.size();
    }
};

class FakeSaveDialog : public ISaveFileDialog {
public:
    std::optional<QString> path;
    QStringList asked; // "title|name"
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString name) override
    {
        asked << title + "|" + name;
        co_return path;
    }
};

class FakeDecryptor : public IMessageDecryptor {
public:
    std::optional<matrix::MatrixEvent> result;
    bool fail = false;
    int keyRequests = 0;
    QCoro::Task<std::optional<matrix::MatrixEvent>> decryptByBackup(matrix::MatrixEvent) override
    {
        if (fail)
            throw std::runtime_error("backup unreadable");
        co_return result;
    }
    QCoro::Task<> decryptByAnother(matrix::MatrixEvent) override
    {
        ++keyRequests;
        co_return;
    }
};

class FakeFailedSends : public IFailedSends {
public:
    QStringList calls;
    QCoro::Task<> resend(QString txId) override
    {
        calls << "resend " + txId;
        co_return;
    }
    void remove(const QString &txId) override { calls << "remove " + txId; }
};

// The homeserver's relations: one reaction on $m1 (and `moreOnM1`), nothing
// else; every request counted.
class FakeRelationSource : public IRoomEventSource {
public:
    int relationRequests = 0;
    QList<matrix::MatrixEvent> moreOnM1;
    QCoro::Task<RelationsPage> relations(QString, QString eventId, QString relType, int, bool) override
    {
        ++relationRequests;
        RelationsPage page;
        if (eventId == "$m1" && relType == "m.annotation")
            page.events << makeEvent({.type = "m.reaction",
                                      .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"},
                                                                               {"event_id", "$m1"},
                                                                               {"key", "🎉"}}}},
                                      .sender = "@carol:example.org",
                                      .eventId = "$loaded"});
        if (eventId == "$m1" && relType == "m.annotation")
            page.events << moreOnM1;
        co_return page;
    }
    QCoro::Task<MessagesPage> messages(QString, std::optional<QString>, QString, QString) override
    {
        co_return MessagesPage{};
    }
    QCoro::Task<std::optional<matrix::MatrixEvent>> event(QString, QString) override { co_return std::nullopt; }
};

inline matrix::MatrixEvent text(int n, const QString &sender)
{
    return makeEvent({.content = {{"msgtype", "m.text"}, {"body", QString("text %1").arg(n)}},
                      .sender = sender,
                      .ts = 1'700'000'000'000 + n * 1000,
                      .eventId = QString("$m%1").arg(n)});
}

// One conversation on screen: a timeline, the list engine over a fake room,
// the list view with its actions.
struct Conversation {
    matrix::Timeline timeline{kRoom};
    FakeRoom room;
    FakeAttachments attachments;
    FakeSaveDialog dialog;
    FakeDecryptor decryptor;
    FakeFailedSends failed;
    FakeRelationSource relations;
    std::unique_ptr<ChatMessagesListWidgetModel> engine;
    ChatMessagesListBinding binding;
    ChatMessageActions actions;
    QmlTestHelper view;
    QQuickItem *root = nullptr;

    // `atLiveEnd`: the list holds the room's newest events (else it was
    // opened around an older one).
    explicit Conversation(QList<matrix::MatrixEvent> events, QVariantMap options = {}, QVariantMap extra = {},
                          bool atLiveEnd = true)
    {
        timeline.addNewer(events);
        ChatMessagesListWidgetModel::Services services;
        services.ownUserId = kMe;
        services.room = &room;
        services.paging.requestHistory = [](matrix::Timeline &) -> QCoro::Task<int> { co_return 0; };
        services.paging.requestFuture = [](matrix::Timeline &) -> QCoro::Task<int> { co_return 0; };
        services.paging.isAtLiveEnd = [atLiveEnd](const matrix::Timeline &) { return atLiveEnd; };
        engine = std::make_unique<ChatMessagesListWidgetModel>(services, ChatMessagesListWidgetModel::Options{.roomId = kRoom});
        engine->onTimelineData(InitTimeLineData{});
        engine->onTimelineData(CreateTimeLineData{&timeline});
        binding.setViewModel(engine.get(), kMe);
        binding.setRelationSource(&relations);
        actions.setBinding(&binding);
        actions.setServices({&attachments, &dialog, &decryptor, &failed});
        if (options.isEmpty())
            options = {{"canReply", true}, {"canRedact", true}, {"canRedactOthers", true}, {"canReact", true},
                       {"canTogglePin", true}};
        QVariantMap properties{{"binding", QVariant::fromValue<QObject *>(&binding)},
                               {"actions", QVariant::fromValue<QObject *>(&actions)},
                               {"menuOptions", options},
                               {"quickReactions", QStringList{"👍", "❤️"}}};
        properties.insert(extra);
        root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                         properties, {700, 600});
    }

    QQuickItem *message(const QString &eventId) { return view.find("message_" + eventId); }
    QQuickItem *overlay() { return view.find("messageOverlay"); }
    bool openMenu(const QString &eventId)
    {
        if (!view.waitFor([&] { return message(eventId) != nullptr; }))
            return false;
        return view.click(message(eventId), Qt::RightButton) && view.waitFor([&] { return overlay() != nullptr; });
    }
    QStringList entries()
    {
        QStringList out;
        for (const auto &e : overlay()->property("entries").toList())
            out << e.toMap().value("entry").toString();
        return out;
    }
    bool choose(const QString &entry) { return view.click(view.find("menuEntry_" + entry)); }
    bool closed() { return view.waitFor([&] { return overlay() == nullptr; }); }
};

} // namespace quelt::test
