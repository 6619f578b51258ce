#pragma once

// A composer without its view: the services it reaches (the real outgoing
// queue over held fake rooms, an in-memory draft store, a fixed event
// lookup and GIF source) and a stand-in for the text field that applies the
// composer's replacements and reports edits as the field does.
#include "FakeClock.h"
#include "ComposerTestParts.h"
#include "FakeOutgoingRooms.h"

#include <EmojisProvider.h>
#include <MessageInputWidgetModel.h>

#include <QCoroSignal>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace quelt::chat::test {

inline const QString kRoom = QStringLiteral("!room:hs.example");

inline matrix::MatrixEvent textEvent(const QString &id, QJsonObject content = {})
{
    matrix::MatrixEvent e;
    e.eventId = id;
    e.roomId = kRoom;
    e.sender = QStringLiteral("@bob:hs.example");
    e.type = QStringLiteral("m.room.message");
    if (content.isEmpty())
        content = QJsonObject{{"msgtype", "m.text"}, {"body", "body of " + id}};
    e.content = content;
    return e;
}

class ComposerFixture {
public:
    explicit ComposerFixture(MessageInputController::Options options = {},
                             std::optional<QString> roomId = kRoom)
    {
        rooms->rooms = {kRoom};
        rooms->held = true;
        options.afterSend = [this](const QString &html) { afterSend << html; };
        controller = std::make_unique<MessageInputController>(std::move(options));
        mentions = std::make_unique<MessageInputMentionManager>(
            [] {
                return QList<MentionMember>{{QStringLiteral("@alice:hs.example"), QStringLiteral("Alice <3"), {}},
                                            {QStringLiteral("@alan:hs.example"), QStringLiteral("Alan"), {}},
                                            // An id from before the grammar was strict.
                                            {QStringLiteral("@x<y\"&z:old.example"), QStringLiteral("X"), {}}};
            },
            QStringLiteral("@me:hs.example"), QStringLiteral("https://app.example/#/"));
        build(std::move(roomId));
    }

    // The composer stores its draft as it goes: before the records here do.
    ~ComposerFixture()
    {
        widget.reset();
        model.reset();
    }

    // A new composer over the same services, as when the screen is built
    // again.
    void build(std::optional<QString> roomId = kRoom)
    {
        widget.reset();
        model.reset();
        MessageInputServices services;
        services.send = sendingInto(queue, handedOver);
        if (throughOutbox)
            services.queue = queueingInto(queue, handedOver);
        services.loadDraft = [this](QString room) -> QCoro::Task<std::optional<QString>> {
            // A held store answers when the gate's timer fires.
            if (holdDrafts)
                co_await qCoro(draftGate.get(), &ClockTimer::timeout);
            co_return drafts.contains(room) ? std::optional<QString>(drafts.value(room)) : std::nullopt;
        };
        services.saveDraft = savingDraftsIn(drafts);
        services.findEvent = [this](QString, QString id) -> QCoro::Task<std::optional<matrix::MatrixEvent>> {
            if (lookupFails)
                throw std::runtime_error("not reachable");
            co_return textEvent(id);
        };
        services.uploadLimit = [this]() -> QCoro::Task<std::optional<qint64>> { co_return serverUploadLimit; };
        services.fetchGif = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            gifAddresses << url;
            co_return gifBytes;
        };
        services.roomEncrypted = [this](const QString &room) { return room == kRoom && encryptedRoom; };
        services.emojis = emojis.get();
        model = std::make_unique<MessageInputModel>(controller.get(), &format, mentions.get(), &attachments,
                                                    std::move(services), std::move(roomId));
        QObject::connect(model.get(), &MessageInputModel::textReplaced, model.get(),
                         [this](const QString &text, int caret) { fieldShows(text, caret); });
        widget = std::make_unique<MessageInputWidgetModel>(
            model.get(),
            [this] {
                ++hostArrowUp;
                return MessageInputWidgetModel::KeyResult::handled;
            },
            nullptr, [](const QString &id) { return id == QStringLiteral("@bob:hs.example") ? QStringLiteral("Bob") : QString(); });
    }

    // What the field does when its text or caret changes.
    void fieldShows(const QString &text, int caret)
    {
        fieldText = text;
        fieldCaret = caret;
        format.updateSelection(caret, caret);
        format.onTextChange(text);
        model->onTextEdited(text, caret, caret);
    }
    void type(const QString &text) { fieldShows(fieldText.left(fieldCaret) + text + fieldText.mid(fieldCaret), fieldCaret + int(text.size())); }

    // Texts of the items pending in the queue, files by name.
    QStringList pending() const { return pendingNames(queue, kRoom); }

    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<quelt::test::FakeOutgoingRooms> rooms = std::make_shared<quelt::test::FakeOutgoingRooms>();
    std::shared_ptr<quelt::test::FakeMediaManager> media = std::make_shared<quelt::test::FakeMediaManager>();
    ChatSendingManager queue{rooms, media, clock};
    std::unique_ptr<EmojisProvider> emojis = std::make_unique<EmojisProvider>(
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
    MessageInputFormatManager format;
    AttachmentsProvider attachments;
    std::unique_ptr<MessageInputController> controller;
    std::unique_ptr<MessageInputMentionManager> mentions;
    std::unique_ptr<MessageInputModel> model;
    std::unique_ptr<MessageInputWidgetModel> widget;

    // The room's messages go out encrypted.
    bool encryptedRoom = false;
    // Messages go through the queue's outbox first (set before build()).
    bool throughOutbox = false;
    QString fieldText;
    int fieldCaret = 0;
    QList<ChatSendingManager::SendOptions> handedOver;
    QStringList afterSend;
    QHash<QString, QString> drafts;
    bool holdDrafts = false;
    // Started to let a held draft load answer. A clock timer: its timeout is
    // a public signal (awaiting QObject's private ones binds a null tag).
    std::unique_ptr<ClockTimer> draftGate = Clock::system().createTimer();
    bool lookupFails = false;
    // What the homeserver's media configuration names as its upload limit.
    std::optional<qint64> serverUploadLimit;
    std::optional<QByteArray> gifBytes;
    QList<QUrl> gifAddresses;
    int hostArrowUp = 0;
};

} // namespace quelt::chat::test
