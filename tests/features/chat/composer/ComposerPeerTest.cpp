// Messages written in the composer as matrix-nio, a member of the room,
// receives them: plain text, formatted text, a mention, a reply, the edit of
// that reply and a message in a thread. Against the test homeserver, or the
// server named by QUELT_TEST_HOMESERVER.

#include "ChatSendingManager.h"
#include "ClientOutgoingRooms.h"
#include "Clock.h"
#include "FakeOutgoingRooms.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"

#include "Await.h"

#include <MessageInputWidgetModel.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;
using quelt::matrix::MatrixClient;

namespace {

class ComposerPeerTest : public test::NioPeerFixture {
protected:
    void SetUp() override
    {
        NioPeerFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(signInUsWithStore("composer"));
        client = me.client.get();
        ASSERT_NO_FATAL_FAILURE(registerPeer("nio"));
        ASSERT_NO_FATAL_FAILURE(openRoom());
        ASSERT_TRUE(syncUntil([&] {
            const auto *room = client->room(roomId);
            const auto member = room ? room->member(peerUser) : std::nullopt;
            return member && member->membership == "join";
        }));
        MatrixClient *active = client;
        queue = std::make_unique<ChatSendingManager>(std::make_shared<ClientOutgoingRooms>([active] { return active; }),
                                                     std::make_shared<quelt::test::FakeMediaManager>(),
                                                     Clock::system());
    }

    void TearDown() override
    {
        widget.reset();
        model.reset();
        if (client)
            client->stopSync();
    }

    // A composer of the room as a screen makes it.
    void openComposer(MessageInputController::Options options)
    {
        widget.reset();
        model.reset();
        options.canMentionUsers = true;
        controller = std::make_unique<MessageInputController>(options);
        MatrixClient *active = client;
        const QString room = roomId;
        const QString me = client->userId();
        mentions = std::make_unique<MessageInputMentionManager>(
            [active, room] {
                QList<MentionMember> members;
                for (const auto &member : active->room(room)->members(QStringLiteral("join")))
                    members << MentionMember{member.userId, member.displayName, member.avatarUrl};
                return members;
            },
            me, QStringLiteral("https://app.example/#/"));
        MessageInputServices services;
        ChatSendingManager *sending = queue.get();
        services.send = [sending](const QString &roomId, const QString &text, ChatSendingManager::SendOptions o) {
            sending->sendMessage(roomId, text, std::move(o));
        };
        services.findEvent = [active](QString roomId, QString eventId)
            -> QCoro::Task<std::optional<matrix::MatrixEvent>> { co_return co_await active->findEvent(roomId, eventId); };
        model = std::make_unique<MessageInputModel>(controller.get(), &format, mentions.get(), &attachments,
                                                    std::move(services), roomId);
        QObject::connect(model.get(), &MessageInputModel::textReplaced, model.get(),
                         [this](const QString &text, int caret) { show(text, caret); });
        widget = std::make_unique<MessageInputWidgetModel>(model.get(), nullptr, nullptr, nullptr);
    }

    void show(const QString &text, int caret)
    {
        fieldText = text;
        format.updateSelection(caret, caret);
        format.onTextChange(text);
        model->onTextEdited(text, caret, caret);
    }
    void type(const QString &text) { show(fieldText + text, int(fieldText.size() + text.size())); }

    bool syncUntil(const std::function<bool()> &done) { return test::syncingUntil(*client, done); }

    // The peer's view of a text, waited for by its body.
    QJsonObject received(const QString &body)
    {
        const QJsonObject answer = peer.call("wait_text", {{"room_id", roomId}, {"body", body}});
        EXPECT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
        return answer;
    }

    std::optional<matrix::MatrixEvent> ownEvent(const QString &eventId)
    {
        std::optional<matrix::MatrixEvent> found;
        syncUntil([&] {
            for (const auto &event : client->room(roomId)->timeline())
                if (event.eventId == eventId)
                    found = event;
            return found.has_value();
        });
        return found;
    }

    MatrixClient *client = nullptr;
    std::unique_ptr<ChatSendingManager> queue;
    MessageInputFormatManager format;
    AttachmentsProvider attachments;
    std::unique_ptr<MessageInputController> controller;
    std::unique_ptr<MessageInputMentionManager> mentions;
    std::unique_ptr<MessageInputModel> model;
    std::unique_ptr<MessageInputWidgetModel> widget;
    QString fieldText;
};

TEST_F(ComposerPeerTest, ThePeerReceivesWhatTheComposerWrites)
{
    openComposer({});

    type(QStringLiteral("just <text>"));
    widget->submit();
    const QJsonObject plain = received(QStringLiteral("just <text>")).value("content").toObject();
    EXPECT_FALSE(plain.contains("formatted_body"));
    EXPECT_FALSE(plain.contains("format"));

    type(QStringLiteral("make it bold"));
    format.setStyle(4, 8, FormatStyle::simple(FormatStyleType::bold));
    widget->submit();
    const QJsonObject bold = received(QStringLiteral("make it bold")).value("content").toObject();
    EXPECT_EQ(bold.value("format").toString(), "org.matrix.custom.html");
    EXPECT_EQ(bold.value("formatted_body").toString(), "make it <strong>bold</strong>");

    // A mention through the list: the member's id in the body, a link to
    // the member in the HTML.
    mentions->refreshParticipants();
    const QString peerLocal = peerUser.mid(1, 4);
    type(QStringLiteral("hey @") + peerLocal);
    ASSERT_TRUE(widget->isMentionSearching());
    ASSERT_TRUE(widget->keyPressed(Qt::Key_Return, Qt::NoModifier));
    type(QStringLiteral("look"));
    widget->submit();
    const QString mentionBody = QStringLiteral("hey ") + peerUser + QStringLiteral(" look");
    const QJsonObject mention = received(mentionBody).value("content").toObject();
    EXPECT_TRUE(mention.value("formatted_body").toString().contains(
        QStringLiteral("href=\"https://app.example/#/") + peerUser + QStringLiteral("\"")))
        << mention.value("formatted_body").toString().toStdString();

    // A reply to the peer's message, then the edit of that reply.
    const QJsonObject peers = peer.call("send_text", {{"room_id", roomId}, {"body", "question?"}});
    ASSERT_OK(peers);
    const auto question = ownEvent(peers.value("event_id").toString());
    ASSERT_TRUE(question.has_value());
    controller->setReplayEvent(question);
    type(QStringLiteral("an answer"));
    widget->submit();
    const QJsonObject reply = received(QStringLiteral("an answer"));
    EXPECT_EQ(reply.value("content").toObject().value("m.relates_to").toObject().value("m.in_reply_to").toObject()
                  .value("event_id").toString(),
              question->eventId);

    const auto answer = ownEvent(reply.value("event_id").toString());
    ASSERT_TRUE(answer.has_value());
    controller->setEditEvent(answer);
    EXPECT_EQ(fieldText, QStringLiteral("an answer"));
    type(QStringLiteral(", corrected"));
    widget->submit();
    const QJsonObject edit = received(QStringLiteral("* an answer, corrected")).value("content").toObject();
    EXPECT_EQ(edit.value("m.relates_to").toObject().value("rel_type").toString(), "m.replace");
    EXPECT_EQ(edit.value("m.relates_to").toObject().value("event_id").toString(), answer->eventId);
    EXPECT_EQ(edit.value("m.new_content").toObject().value("body").toString(), "an answer, corrected");
    // The reply stays where it was: the edited event still answers the question.
    EXPECT_EQ(answer->relationshipEventId(), question->eventId);
}

TEST_F(ComposerPeerTest, AThreadMessageNamesItsRootAndNewestEvent)
{
    const QJsonObject root = peer.call("send_text", {{"room_id", roomId}, {"body", "thread root"}});
    ASSERT_OK(root);
    const QJsonObject newest = peer.call(
        "send_content", {{"room_id", roomId},
                         {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "in thread"},
                                                 {"m.relates_to", QJsonObject{{"rel_type", "m.thread"},
                                                                              {"event_id", root.value("event_id")}}}}}});
    ASSERT_OK(newest);
    const auto rootEvent = ownEvent(root.value("event_id").toString());
    const auto newestEvent = ownEvent(newest.value("event_id").toString());
    ASSERT_TRUE(rootEvent && newestEvent);
    MessageInputController::Options options;
    options.threadEvent = rootEvent;
    openComposer(options);
    controller->setLastEvent(newestEvent);
    type(QStringLiteral("me too"));
    widget->submit();
    const QJsonObject relates = received(QStringLiteral("me too")).value("content").toObject().value("m.relates_to").toObject();
    EXPECT_EQ(relates.value("rel_type").toString(), "m.thread");
    EXPECT_EQ(relates.value("event_id").toString(), rootEvent->eventId);
    EXPECT_EQ(relates.value("m.in_reply_to").toObject().value("event_id").toString(), newestEvent->eventId);
    EXPECT_TRUE(relates.value("is_falling_back").toBool());
}

// Files dropped onto the composer, built on a worker and sent: the peer
// gets each one under its cleaned name, with its MIME type and kind, and
// the same bytes.
TEST_F(ComposerPeerTest, ThePeerReceivesAttachedFilesWithTheirNamesAndTypes)
{
    openComposer({});
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    struct Case {
        QString fileName;
        QByteArray bytes;
        QString sentName;
        QString mimetype;
        QString msgtype;
    };
    const Case cases[] = {
        {QStringLiteral("holiday photo.png"), png, QStringLiteral("holiday photo.png"), QStringLiteral("image/png"),
         QStringLiteral("m.image")},
        {QStringLiteral("report \"final\".pdf"), QByteArray("%PDF-1.4\n% report\n"), QStringLiteral("report final.pdf"),
         QStringLiteral("application/pdf"), QStringLiteral("m.file")},
        {QStringLiteral("notes.txt"), QByteArray("plain notes\n"), QStringLiteral("notes.txt"),
         QStringLiteral("text/plain"), QStringLiteral("m.file")},
    };
    QList<QUrl> uris;
    for (const Case &c : cases) {
        QFile file(dir.filePath(c.fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        uris << QUrl::fromLocalFile(file.fileName());
    }
    quelt::test::await(attachments.attachDroppedFiles(uris));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !attachments.isBuilding(); }, 10'000));
    ASSERT_EQ(attachments.count(), 3);
    widget->submit();
    for (const Case &c : cases) {
        const QJsonObject file = peer.call("wait_file", {{"room_id", roomId}, {"name", c.sentName}});
        ASSERT_OK(file);
        EXPECT_EQ(file.value("msgtype").toString(), c.msgtype) << c.sentName.toStdString();
        EXPECT_EQ(file.value("mimetype").toString(), c.mimetype) << c.sentName.toStdString();
        EXPECT_EQ(QByteArray::fromBase64(file.value("data").toString().toLatin1()), c.bytes) << c.sentName.toStdString();
        if (c.msgtype == QLatin1String("m.image")) {
            QImage thumbnail;
            ASSERT_TRUE(thumbnail.loadFromData(QByteArray::fromBase64(file.value("thumbnail").toString().toLatin1())));
            EXPECT_EQ(thumbnail.size(), QSize(300, 200));
        }
    }
}

} // namespace
