// The outgoing queue over recorded rooms: what is pending at once, what goes
// out in which order with which relations, and how failures end up.

#include "ChatSendingManager.h"
#include "FakeClock.h"
#include "FakeOutgoingRooms.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::FakeMediaManager;
using quelt::test::FakeOutgoingRooms;

namespace {

const QString kRoom = QStringLiteral("!room:hs.example");
const QString kOtherRoom = QStringLiteral("!other:hs.example");

AttachmentFile mediaFile(const QString &name)
{
    MediaFile file;
    file.name = name;
    file.mimeType = QStringLiteral("application/pdf");
    file.bytes = name.toUtf8();
    file.size = file.bytes.size();
    return file;
}

AttachmentFile photo(const QString &name)
{
    Photo file;
    file.name = name;
    file.mimeType = QStringLiteral("image/png");
    file.bytes = QByteArray(64, 'p');
    file.size = file.bytes.size();
    return file;
}

matrix::MatrixEvent event(const QString &id, QJsonObject content = {})
{
    matrix::MatrixEvent e;
    e.eventId = id;
    e.roomId = kRoom;
    e.type = QStringLiteral("m.room.message");
    e.content = content;
    return e;
}

// Waits (processing events) until `actual` equals `expected`, 5 s at most.
#define QTRY_COMPARE_WITH_TIMEOUT_GTEST(actual, expected)                                                              \
    do {                                                                                                               \
        QDeadlineTimer deadline(5000);                                                                                 \
        while ((actual) != (expected) && !deadline.hasExpired())                                                      \
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);                                               \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QStringList names(const QList<quelt::test::SentRecord> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.name;
    return out;
}

QStringList pendingNames(const ChatSendingManager &manager, const QString &roomId)
{
    QStringList out;
    for (const auto &item : manager.processing().value(roomId)) {
        const auto &data = dataOf(item);
        out << (data.file ? baseOf(*data.file).name : data.text.value_or(QString()));
    }
    return out;
}

class ChatSending : public ::testing::Test {
protected:
    ChatSending()
    {
        rooms->rooms = {kRoom, kOtherRoom};
    }

    ChatSendingManager::SendOptions withFiles(const QStringList &fileNames)
    {
        ChatSendingManager::SendOptions options;
        for (const auto &name : fileNames)
            options.files << mediaFile(name);
        return options;
    }

    const quelt::test::SentRecord *sent(const QString &name) const
    {
        for (const auto &r : rooms->finished)
            if (r.name == name)
                return &r;
        return nullptr;
    }

    FakeClock clock;
    std::shared_ptr<FakeOutgoingRooms> rooms = std::make_shared<FakeOutgoingRooms>();
    std::shared_ptr<FakeMediaManager> media = std::make_shared<FakeMediaManager>();
    ChatSendingManager manager{rooms, media, clock};
};

TEST_F(ChatSending, TextWithThreeFilesShowsAtOnceAndSendsFilesFirstInOrder)
{
    rooms->held = true;
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    manager.sendMessage(kRoom, QStringLiteral("  caption \n"), withFiles({"f1", "f2", "f3"}));
    // Pending at once, before anything reached the server.
    EXPECT_EQ(pendingNames(manager, kRoom), (QStringList{"caption", "f1", "f2", "f3"}));
    EXPECT_GE(changed.count(), 1);
    const auto &pending = manager.processing().value(kRoom);
    for (const auto &item : pending)
        EXPECT_EQ(statusOf(item), ProcessingMessageStatus::initial);
    // The text item is the group: its uuid is the group's.
    EXPECT_EQ(dataOf(pending[0]).uuid, dataOf(pending[0]).groupUuid);
    EXPECT_NE(dataOf(pending[1]).uuid, dataOf(pending[0]).groupUuid);
    EXPECT_EQ(dataOf(pending[3]).groupUuid, dataOf(pending[0]).groupUuid);

    rooms->releaseAll();
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"f1", "f2", "f3", "caption"}));
    EXPECT_FALSE(sent("f1")->extraContent.contains("groupEventId"));
    EXPECT_EQ(sent("f2")->extraContent.value("groupEventId").toString(), FakeOutgoingRooms::eventIdFor("f1"));
    EXPECT_EQ(sent("f3")->extraContent.value("groupEventId").toString(), FakeOutgoingRooms::eventIdFor("f1"));
    EXPECT_TRUE(sent("caption")->extraContent.isEmpty());
    // Each item went out under its own transaction id, which keys its status.
    const auto &statuses = manager.resolved().value(kRoom);
    EXPECT_EQ(statuses.size(), 4);
    for (const auto &item : pending) {
        const auto &data = dataOf(item);
        ASSERT_TRUE(statuses.contains(data.txId));
        EXPECT_EQ(statusOf(statuses[data.txId]), ProcessingMessageStatus::sending);
    }
    EXPECT_EQ(dataOf(statuses[dataOf(pending[2]).txId]).groupEventId, FakeOutgoingRooms::eventIdFor("f1"));
}

TEST_F(ChatSending, FailedFilesPassTheGroupToTheNextSentFile)
{
    struct Case {
        const char *name;
        QSet<QString> failing;
        QSet<QString> answeringNothing;
        // Expected "groupEventId" of f1, f2, f3 (empty: none) and error items.
        QStringList groups;
        QStringList errors;
    };
    const QList<Case> cases{
        {"first throws", {"f1"}, {}, {"", "", "$ev-f2"}, {"f1"}},
        {"first answers no id", {}, {"f1"}, {"", "", "$ev-f2"}, {"f1"}},
        {"middle fails", {"f2"}, {}, {"", "$ev-f1", "$ev-f1"}, {"f2"}},
        {"all but last fail", {"f1", "f2"}, {}, {"", "", ""}, {"f1", "f2"}},
        {"text fails", {"caption"}, {}, {"", "$ev-f1", "$ev-f1"}, {"caption"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto caseRooms = std::make_shared<FakeOutgoingRooms>();
        caseRooms->rooms = {kRoom};
        caseRooms->failing = c.failing;
        caseRooms->answeringNothing = c.answeringNothing;
        ChatSendingManager caseManager(caseRooms, media, clock);
        caseManager.sendMessage(kRoom, QStringLiteral("caption"), withFiles({"f1", "f2", "f3"}));
        settle();
        // Every item was tried, in order, whatever failed before it.
        ASSERT_EQ(names(caseRooms->finished), (QStringList{"f1", "f2", "f3", "caption"}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(caseRooms->finished[i].extraContent.value("groupEventId").toString(), c.groups[i]) << i;
        QStringList errors;
        const auto pending = caseManager.processing().value(kRoom);
        for (const auto &item : pending) {
            const auto &data = dataOf(item);
            const QString name = data.file ? baseOf(*data.file).name : *data.text;
            if (statusOf(item) == ProcessingMessageStatus::error) {
                errors << name;
                EXPECT_EQ(statusOf(caseManager.resolved().value(kRoom).value(data.txId)),
                          ProcessingMessageStatus::error);
            }
        }
        // Error items stay in place in the pending list.
        EXPECT_EQ(pendingNames(caseManager, kRoom), (QStringList{"caption", "f1", "f2", "f3"}));
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(ChatSending, ItemIdentityAndWhatIsNotQueued)
{
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    manager.sendMessage(kRoom, QStringLiteral(" \n\t "));
    EXPECT_TRUE(manager.processing().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(rooms->started.isEmpty());

    // Two files without text: the first is the group.
    manager.sendMessage(kRoom, QString(), withFiles({"a", "b"}));
    const auto pair = manager.processing().value(kRoom);
    ASSERT_EQ(pair.size(), 2);
    EXPECT_EQ(dataOf(pair[0]).uuid, dataOf(pair[0]).groupUuid);
    EXPECT_NE(dataOf(pair[1]).uuid, dataOf(pair[1]).groupUuid);
    // A single file without text has an id of its own.
    manager.sendMessage(kOtherRoom, QString(), withFiles({"c"}));
    const auto single = manager.processing().value(kOtherRoom);
    ASSERT_EQ(single.size(), 1);
    EXPECT_NE(dataOf(single[0]).uuid, dataOf(single[0]).groupUuid);
    EXPECT_EQ(dataOf(single[0]).date, clock.now().toLocalTime());
}

TEST_F(ChatSending, ThreadsRepliesAndEditsReachTheRelations)
{
    rooms->events.insert("$original", event("$original"));
    rooms->events.insert("$edit1", event("$edit1", QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.replace"},
                                                                                             {"event_id", "$original"}}}}));
    struct Case {
        const char *name;
        std::optional<QString> editOf;
        QString expectedEditTarget;
    };
    const QList<Case> cases{
        {"plain edit", QStringLiteral("$original"), "$original"},
        {"edit of an edit replaces the original", QStringLiteral("$edit1"), "$original"},
        {"unknown edit target goes out as new", QStringLiteral("$gone"), ""},
        {"no edit", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rooms->finished.clear();
        ChatSendingManager::SendOptions options = withFiles({"doc"});
        if (c.editOf)
            options.editEvent = event(*c.editOf);
        options.replyEvent = event("$asked");
        options.threadRootEventId = QStringLiteral("$root");
        options.threadLastEventId = QStringLiteral("$latest");
        manager.sendMessage(kRoom, QStringLiteral("words"), options);
        settle();
        ASSERT_EQ(rooms->finished.size(), 2);
        for (const auto &record : std::as_const(rooms->finished)) {
            EXPECT_EQ(record.relations.editEventId, c.expectedEditTarget) << record.name.toStdString();
            EXPECT_EQ(record.relations.replyToEventId, "$asked");
            EXPECT_EQ(record.relations.threadRootEventId, "$root");
            EXPECT_EQ(record.relations.threadLatestEventId, "$latest");
        }
        // Files carry the thread root in their content; a text never carries extra content.
        EXPECT_EQ(sent("doc")->extraContent, (QJsonObject{{"threadRootEventId", "$root"}}));
        EXPECT_TRUE(sent("words")->extraContent.isEmpty());
    }
}

TEST_F(ChatSending, ARoomsMessagesLeaveInOrderWhileRoomsRunSideBySide)
{
    rooms->held = true;
    manager.sendMessage(kRoom, QStringLiteral("one"));
    manager.sendMessage(kRoom, QStringLiteral("two"), withFiles({"two.pdf"}));
    manager.sendMessage(kOtherRoom, QStringLiteral("elsewhere"));
    settle();
    // One send per room at a time; the other room does not wait.
    EXPECT_EQ(names(rooms->started), (QStringList{"one", "elsewhere"}));
    EXPECT_EQ(pendingNames(manager, kRoom), (QStringList{"one", "two", "two.pdf"}));
    rooms->releaseOne();
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"one", "elsewhere"}));
    EXPECT_EQ(names(rooms->started).mid(2), QStringList{"two.pdf"});
    rooms->releaseAll();
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"one", "elsewhere", "two.pdf", "two"}));
}

TEST_F(ChatSending, AMissingRoomFailsItsItemsAndTheQueueGoesOn)
{
    const QString gone = QStringLiteral("!gone:hs.example");
    manager.sendMessage(gone, QStringLiteral("lost"), withFiles({"lost.pdf"}));
    manager.sendMessage(gone, QStringLiteral("also lost"));
    manager.sendMessage(kRoom, QStringLiteral("fine"));
    settle();
    EXPECT_EQ(names(rooms->finished), QStringList{"fine"});
    const auto items = manager.processing().value(gone);
    ASSERT_EQ(items.size(), 3);
    for (const auto &item : items)
        EXPECT_EQ(statusOf(item), ProcessingMessageStatus::error);
    // The room appears later: the next message goes out.
    rooms->rooms.insert(gone);
    manager.sendMessage(gone, QStringLiteral("found"));
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"fine", "found"}));
}

TEST_F(ChatSending, CompletionRemovalAndCleaning)
{
    rooms->held = true;
    rooms->failing = {"late failure"};
    manager.sendMessage(kRoom, QStringLiteral("late failure"));
    settle();
    const auto item = manager.resolved().value(kRoom).values().first();
    const QString txId = dataOf(item).txId;
    // The local echo is matched while the send still runs.
    auto echo = event("$echo");
    echo.unsignedData.insert("transaction_id", txId);
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    const auto complete = manager.completeSent(echo, item, echo, false);
    EXPECT_EQ(complete.data.txId, txId);
    EXPECT_TRUE(manager.processing().value(kRoom).isEmpty());
    EXPECT_EQ(changed.count(), 0);
    // The send fails afterwards: the item stays complete.
    rooms->releaseAll();
    settle();
    EXPECT_EQ(statusOf(manager.resolved().value(kRoom).value(txId)), ProcessingMessageStatus::complete);
    EXPECT_TRUE(manager.processing().value(kRoom).isEmpty());

    manager.cleanCompleted(kRoom);
    EXPECT_TRUE(manager.resolved().value(kRoom).isEmpty());

    // A redacted echo takes its item away; unknown or mistyped transaction ids change nothing.
    manager.sendMessage(kRoom, QStringLiteral("redact me"));
    settle();
    const QString second = dataOf(manager.processing().value(kRoom).first()).txId;
    auto stranger = event("$x");
    stranger.unsignedData.insert("transaction_id", 42);
    manager.removeResolved(stranger);
    stranger.unsignedData.insert("transaction_id", "unknown");
    manager.removeResolved(stranger);
    EXPECT_EQ(manager.processing().value(kRoom).size(), 1);
    auto redacted = event("$redacted");
    redacted.unsignedData.insert("transaction_id", second);
    manager.removeResolved(redacted);
    EXPECT_TRUE(manager.processing().value(kRoom).isEmpty());
    EXPECT_FALSE(manager.resolved().value(kRoom).contains(second));
}

TEST_F(ChatSending, PhotosWithoutThumbnailGetOneBeforeSending)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer(&media->thumbnailBytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    ChatSendingManager::SendOptions options;
    options.files << photo("cat.png") << mediaFile("doc.pdf");
    manager.sendMessage(kRoom, QString(), options);
    // The thumbnail is decoded on a worker.
    QTRY_COMPARE_WITH_TIMEOUT_GTEST(rooms->finished.size(), 2);
    EXPECT_EQ(media->thumbnailsMade, 1);
    ASSERT_NE(sent("cat.png"), nullptr);
    EXPECT_TRUE(sent("cat.png")->hasThumbnail);
    EXPECT_FALSE(sent("doc.pdf")->hasThumbnail);
    // The sending item carries the photo with its thumbnail; the pending one stays as handed over.
    const auto first = manager.processing().value(kRoom).first();
    const auto sending = manager.resolved().value(kRoom).value(dataOf(first).txId);
    EXPECT_TRUE(std::get<Photo>(*dataOf(sending).file).thumbnail.has_value());
    EXPECT_FALSE(std::get<Photo>(*dataOf(first).file).thumbnail.has_value());
}

} // namespace

namespace {

TEST_F(ChatSending, RemovingAFailedItemDropsOnlyThatOne)
{
    rooms->failing = {"lost"};
    rooms->held = true;
    manager.sendMessage(kRoom, QStringLiteral("lost"));
    manager.sendMessage(kRoom, QStringLiteral("waiting"));
    rooms->releaseAll();
    settle();
    const auto items = manager.processing().value(kRoom);
    ASSERT_EQ(items.size(), 2);
    ASSERT_EQ(statusOf(items[0]), ProcessingMessageStatus::error);
    const QString failedTx = dataOf(items[0]).txId;
    const QString otherTx = dataOf(items[1]).txId;
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    // An item that has not failed is not removed, nor is an unknown one.
    EXPECT_FALSE(manager.dropFailed(kRoom, otherTx));
    EXPECT_FALSE(manager.dropFailed(kRoom, "unknown"));
    EXPECT_FALSE(manager.dropFailed(kOtherRoom, failedTx));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(manager.dropFailed(kRoom, failedTx));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(manager.processing().value(kRoom).size(), 1);
    EXPECT_EQ(dataOf(manager.processing().value(kRoom).first()).txId, otherTx);
    EXPECT_FALSE(manager.resolved().value(kRoom).contains(failedTx));
}

} // namespace
