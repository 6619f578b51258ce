// The outgoing queue over recorded rooms: what is pending at once, what goes
// out in which order with which relations, and how failures end up.

#include "ChatSendingManager.h"
#include "FakeClock.h"
#include "FakeOutgoingRooms.h"

#include "OutboxCodec.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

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
    void TearDown() override
    {
        FakeOutgoingRooms::releaseEveryHeldSend();
        settle();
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
    // The server refuses it afterwards: the echo was only the local copy, so
    // the message must not look sent. It is a failed item again, shown at the
    // live end, with its reason.
    rooms->releaseAll();
    settle();
    const auto failed = manager.resolved().value(kRoom).value(txId);
    ASSERT_EQ(statusOf(failed), ProcessingMessageStatus::error);
    EXPECT_EQ(std::get<ProcessingMessageError>(failed).failure, SendFailure::forbidden);
    ASSERT_EQ(manager.processing().value(kRoom).size(), 1);
    EXPECT_EQ(statusOf(manager.processing().value(kRoom).first()), ProcessingMessageStatus::error);
    // Cleaning a closed list keeps it; only the user removes it.
    manager.cleanCompleted(kRoom);
    EXPECT_TRUE(manager.resolved().value(kRoom).contains(txId));
    ASSERT_TRUE(manager.dropFailed(kRoom, txId));

    // A completed item goes when the list is cleaned.
    rooms->held = true;
    manager.sendMessage(kRoom, QStringLiteral("fine"));
    settle();
    const auto fine = manager.resolved().value(kRoom).values().first();
    auto fineEcho = event("$fine");
    fineEcho.unsignedData.insert("transaction_id", dataOf(fine).txId);
    manager.completeSent(fineEcho, fine, fineEcho, false);
    rooms->releaseAll();
    settle();
    EXPECT_EQ(statusOf(manager.resolved().value(kRoom).value(dataOf(fine).txId)), ProcessingMessageStatus::complete);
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

namespace {

QStringList transactionsOf(const QList<quelt::test::SentRecord> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.transactionId;
    return out;
}

void waitForOutbox(ChatSendingManager &manager)
{
    auto task = manager.outboxWritten();
    QDeadlineTimer deadline(5000);
    while (!task.isReady() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(task.isReady());
}

TEST_F(ChatSending, EveryItemStaysInTheOutboxUntilTheServerTookIt)
{
    rooms->held = true;
    manager.sendMessage(kRoom, QStringLiteral("caption"), withFiles({"f1"}));
    waitForOutbox(manager);
    // Written when Send was pressed, before any answer: files first, then the text.
    const auto records = rooms->outbox->inOrder();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].message.value("file").toObject().value("name").toString(), "f1");
    EXPECT_EQ(records[0].file, QByteArray("f1"));
    EXPECT_EQ(records[1].message.value("text").toString(), "caption");
    EXPECT_FALSE(records[0].failed);
    rooms->releaseOne();
    settle();
    waitForOutbox(manager);
    ASSERT_EQ(rooms->outbox->inOrder().size(), 1);
    EXPECT_EQ(rooms->outbox->inOrder().first().message.value("text").toString(), "caption");
    rooms->releaseAll();
    settle();
    waitForOutbox(manager);
    EXPECT_TRUE(rooms->outbox->records.isEmpty());
}

// A message handed over by a sender that keeps it (the composer) is shown as
// pending only once the outbox holds every row of it; when the disk has no
// room for them, none of it is queued, shown or left in the outbox, and the
// messages after it go on in order once there is room again.
TEST_F(ChatSending, AMessageTheOutboxHasNoRoomForIsNeitherQueuedNorShown)
{
    rooms->held = true;
    rooms->roomForRows = 2;
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    EXPECT_EQ(QCoro::waitFor(manager.queueMessage(kRoom, QStringLiteral("kept"))), ChatSendingManager::Queued::queued);
    EXPECT_EQ(pendingNames(manager, kRoom), QStringList{"kept"});
    EXPECT_GE(changed.size(), 1);

    // A caption with two files needs three rows; one is left.
    const auto refused = QCoro::waitFor(manager.queueMessage(kRoom, QStringLiteral("caption"), withFiles({"f1", "f2"})));
    EXPECT_EQ(refused, ChatSendingManager::Queued::noSpace);
    EXPECT_EQ(pendingNames(manager, kRoom), QStringList{"kept"});
    QStringList rows;
    for (const auto &record : rooms->outbox->inOrder())
        rows << record.message.value("text").toString();
    EXPECT_EQ(rows, QStringList{"kept"}) << "a part of the refused message stayed in the outbox";
    EXPECT_EQ(QCoro::waitFor(manager.queueMessage(kRoom, QStringLiteral("  "))), ChatSendingManager::Queued::nothing);

    // Room again: the next message goes out after the first, and the refused
    // one is nowhere.
    rooms->roomForRows = -1;
    EXPECT_EQ(QCoro::waitFor(manager.queueMessage(kRoom, QStringLiteral("later"))), ChatSendingManager::Queued::queued);
    EXPECT_EQ(pendingNames(manager, kRoom), (QStringList{"kept", "later"}));
    rooms->releaseAll();
    QTRY_COMPARE_WITH_TIMEOUT_GTEST(names(rooms->finished), (QStringList{"kept", "later"}));
    waitForOutbox(manager);
    EXPECT_TRUE(rooms->outbox->records.isEmpty());
}

// A process that ended without a clean shutdown (here: its objects simply
// gone while a send was in flight) left ten messages in the account's
// outbox. The next process on the same store sends them all, once each, in
// order, under the transaction ids they were first sent with.
TEST_F(ChatSending, AfterARestartThePendingMessagesGoOutOnceInOrderUnderTheirTransactionIds)
{
    auto before = std::make_shared<FakeOutgoingRooms>();
    before->rooms = {kRoom};
    before->held = true;
    QStringList typed;
    QStringList firstTransactions;
    {
        ChatSendingManager first(before, media, clock);
        for (int i = 1; i <= 10; ++i) {
            typed << QStringLiteral("message %1").arg(i);
            first.sendMessage(kRoom, typed.last());
        }
        waitForOutbox(first);
        for (const auto &item : first.processing().value(kRoom))
            firstTransactions << dataOf(item).txId;
        // The first is in flight when the process ends.
        ASSERT_EQ(names(before->started), QStringList{"message 1"});
    }
    ASSERT_EQ(before->outbox->records.size(), 10);

    auto after = std::make_shared<FakeOutgoingRooms>();
    after->rooms = {kRoom};
    after->outbox = before->outbox;
    after->txCounter = 100; // a new process numbers its own transactions anew
    ChatSendingManager second(after, media, clock);
    // Nothing is sent before the account is ready.
    settle();
    EXPECT_TRUE(after->started.isEmpty());
    after->accountReady();
    settle();
    // Shown as pending while they go out, and then all delivered.
    EXPECT_EQ(names(after->finished), typed);
    EXPECT_EQ(transactionsOf(after->finished), firstTransactions);
    for (const auto &tx : firstTransactions)
        EXPECT_EQ(after->delivered.value(tx), 1) << tx.toStdString();
    waitForOutbox(second);
    EXPECT_TRUE(after->outbox->records.isEmpty());
    // A second readiness (another sign-in, a reconnect) sends nothing twice.
    after->accountReady();
    settle();
    EXPECT_EQ(after->finished.size(), 10);
    // A message typed now goes behind them under a new transaction id.
    second.sendMessage(kRoom, QStringLiteral("new"));
    settle();
    EXPECT_EQ(after->finished.last().name, "new");
    EXPECT_EQ(after->finished.last().transactionId, "tx101");
}

TEST_F(ChatSending, AFailedMessageReadBackAfterARestartKeepsItsReasonAndWaitsForTheUser)
{
    rooms->refusals.insert("too long", matrix::MatrixException(413, QJsonObject{{"errcode", "M_TOO_LARGE"}}));
    manager.sendMessage(kRoom, QStringLiteral("too long"));
    settle();
    waitForOutbox(manager);
    ASSERT_EQ(rooms->outbox->records.size(), 1);
    EXPECT_TRUE(rooms->outbox->inOrder().first().failed);

    auto after = std::make_shared<FakeOutgoingRooms>();
    after->rooms = {kRoom};
    after->outbox = rooms->outbox;
    ChatSendingManager second(after, media, clock);
    after->accountReady();
    settle();
    EXPECT_TRUE(after->started.isEmpty());
    const auto items = second.processing().value(kRoom);
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(statusOf(items.first()), ProcessingMessageStatus::error);
    EXPECT_EQ(std::get<ProcessingMessageError>(items.first()).failure, SendFailure::tooLarge);
    EXPECT_EQ(dataOf(items.first()).text, "too long");
    // Retried by the user: sent under its own transaction id, then gone from the outbox.
    const QString tx = dataOf(items.first()).txId;
    ASSERT_TRUE(second.retry(kRoom, tx));
    settle();
    ASSERT_EQ(after->finished.size(), 1);
    EXPECT_EQ(after->finished.first().transactionId, tx);
    waitForOutbox(second);
    EXPECT_TRUE(after->outbox->records.isEmpty());
}

// The process ends after the first file of a message went out: the files
// read back from the outbox still name it as their group.
TEST_F(ChatSending, FilesLeftAfterARestartKeepTheGroupOfTheFileSentBeforeIt)
{
    auto before = std::make_shared<FakeOutgoingRooms>();
    before->rooms = {kRoom};
    before->held = true;
    {
        ChatSendingManager first(before, media, clock);
        first.sendMessage(kRoom, QStringLiteral("caption"), withFiles({"f1", "f2", "f3"}));
        before->releaseOne();
        QTRY_COMPARE_WITH_TIMEOUT_GTEST(before->started.size(), 2);
        waitForOutbox(first);
        ASSERT_EQ(names(before->finished), QStringList{"f1"});
    }
    ASSERT_EQ(before->outbox->records.size(), 3);

    auto after = std::make_shared<FakeOutgoingRooms>();
    after->rooms = {kRoom};
    after->outbox = before->outbox;
    ChatSendingManager second(after, media, clock);
    after->accountReady();
    settle();
    ASSERT_EQ(names(after->finished), (QStringList{"f2", "f3", "caption"}));
    for (const QString &file : {QStringLiteral("f2"), QStringLiteral("f3")})
        EXPECT_EQ(after->finished[file == "f2" ? 0 : 1].extraContent.value("groupEventId").toString(),
                  FakeOutgoingRooms::eventIdFor("f1"))
            << file.toStdString();
    EXPECT_TRUE(after->finished[2].extraContent.isEmpty());
}

// A refused text edited by the user goes out in its place, under its own
// transaction id, with the new text; the outbox holds the new text until
// then. Only a failed text can be edited so, and never to white space.
TEST_F(ChatSending, ARefusedTextEditedInPlaceGoesOutWithItsNewText)
{
    rooms->refusals.insert("much too long", matrix::MatrixException(413, QJsonObject{{"errcode", "M_TOO_LARGE"}}));
    rooms->failing = {"a file"};
    manager.sendMessage(kRoom, QStringLiteral("much too long"));
    manager.sendMessage(kRoom, QString(), withFiles({"a file"}));
    settle();
    const auto items = manager.processing().value(kRoom);
    ASSERT_EQ(items.size(), 2);
    ASSERT_EQ(statusOf(items[0]), ProcessingMessageStatus::error);
    ASSERT_EQ(statusOf(items[1]), ProcessingMessageStatus::error);
    const QString tx = dataOf(items[0]).txId;
    const QString uuid = dataOf(items[0]).uuid;

    EXPECT_FALSE(manager.retryEdited(kRoom, tx, QStringLiteral("  \n "), std::nullopt));
    EXPECT_FALSE(manager.retryEdited(kRoom, dataOf(items[1]).txId, QStringLiteral("text"), std::nullopt));
    EXPECT_FALSE(manager.retryEdited(kRoom, QStringLiteral("unknown"), QStringLiteral("text"), std::nullopt));
    EXPECT_FALSE(manager.retryEdited(kOtherRoom, tx, QStringLiteral("text"), std::nullopt));

    rooms->held = true;
    ASSERT_TRUE(manager.retryEdited(kRoom, tx, QStringLiteral(" shorter "), QStringLiteral("<b>shorter</b>")));
    const auto retried = manager.processing().value(kRoom);
    ASSERT_EQ(retried.size(), 2);
    EXPECT_EQ(dataOf(retried[0]).uuid, uuid) << "the edited message keeps its place";
    EXPECT_EQ(statusOf(retried[0]), ProcessingMessageStatus::initial);
    EXPECT_EQ(dataOf(retried[0]).text, "shorter");
    waitForOutbox(manager);
    const auto record = rooms->outbox->records.value(tx);
    EXPECT_FALSE(record.failed);
    EXPECT_EQ(record.message.value("text").toString(), "shorter");
    EXPECT_EQ(record.message.value("html").toString(), "<b>shorter</b>");
    // Still the failed one, not sent twice.
    EXPECT_FALSE(manager.retryEdited(kRoom, tx, QStringLiteral("again"), std::nullopt));

    rooms->releaseAll();
    settle();
    ASSERT_EQ(names(rooms->finished), (QStringList{"much too long", "a file", "shorter"}));
    EXPECT_EQ(rooms->finished.last().transactionId, tx);
    EXPECT_EQ(rooms->delivered.value(tx), 1);
    waitForOutbox(manager);
    EXPECT_FALSE(rooms->outbox->records.contains(tx));
}

// No connection: tried again after 1 s, 2 s, 4 s … under the same
// transaction id; the server's return ends a wait at once; the item never
// looks failed meanwhile.
TEST_F(ChatSending, NetworkFailuresAreTriedAgainWithBackOffAndAtOnceWhenTheServerAnswers)
{
    rooms->dropping.insert("hello", 3);
    QSignalSpy changed(&manager, &ChatSendingManager::changed);
    manager.sendMessage(kRoom, QStringLiteral("hello"));
    manager.sendMessage(kRoom, QStringLiteral("behind"));
    settle();
    ASSERT_EQ(rooms->finished.size(), 1);
    clock.advance(std::chrono::milliseconds(999));
    settle();
    EXPECT_EQ(rooms->finished.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_EQ(rooms->finished.size(), 2); // second failure: now 2 s
    clock.advance(std::chrono::milliseconds(1999));
    settle();
    EXPECT_EQ(rooms->finished.size(), 2);
    rooms->serverAnswering(); // the homeserver answers again
    settle();
    ASSERT_EQ(rooms->finished.size(), 3); // third failure: now 4 s
    for (const auto &item : manager.processing().value(kRoom))
        EXPECT_NE(statusOf(item), ProcessingMessageStatus::error);
    // The next message waits behind it: order is kept.
    EXPECT_EQ(names(rooms->started), (QStringList{"hello", "hello", "hello"}));
    clock.advance(std::chrono::milliseconds(4000));
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"hello", "hello", "hello", "hello", "behind"}));
    const QSet<QString> tries{rooms->finished[0].transactionId, rooms->finished[1].transactionId,
                              rooms->finished[2].transactionId, rooms->finished[3].transactionId};
    EXPECT_EQ(tries.size(), 1);
    EXPECT_EQ(rooms->delivered.value(rooms->finished[3].transactionId), 1);
}

TEST_F(ChatSending, RefusalsFailTheMessageWithItsReasonAndTheQueueGoesOn)
{
    struct Case {
        const char *name;
        matrix::MatrixException refusal;
        SendFailure failure;
    };
    const QList<Case> cases{
        {"413", matrix::MatrixException(413, QJsonObject{{"errcode", "M_TOO_LARGE"}, {"error", "event too large"}}),
         SendFailure::tooLarge},
        {"M_TOO_LARGE under another status", matrix::MatrixException(400, QJsonObject{{"errcode", "M_TOO_LARGE"}}),
         SendFailure::tooLarge},
        {"403", matrix::MatrixException(403, QJsonObject{{"errcode", "M_FORBIDDEN"}}), SendFailure::forbidden},
        {"400", matrix::MatrixException(400, QJsonObject{{"errcode", "M_BAD_JSON"}}), SendFailure::refused},
        {"404 without a body", matrix::MatrixException(404, QJsonObject{}), SendFailure::refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto caseRooms = std::make_shared<FakeOutgoingRooms>();
        caseRooms->rooms = {kRoom};
        caseRooms->refusals.insert("refused", c.refusal);
        ChatSendingManager caseManager(caseRooms, media, clock);
        caseManager.sendMessage(kRoom, QStringLiteral("refused"));
        caseManager.sendMessage(kRoom, QStringLiteral("next"));
        settle();
        EXPECT_EQ(names(caseRooms->finished), (QStringList{"refused", "next"}));
        const auto items = caseManager.processing().value(kRoom);
        ASSERT_EQ(items.size(), 2);
        ASSERT_EQ(statusOf(items[0]), ProcessingMessageStatus::error);
        EXPECT_EQ(std::get<ProcessingMessageError>(items[0]).failure, c.failure);
        // Its text is kept, in the outbox too, with the reason.
        EXPECT_EQ(dataOf(items[0]).text, "refused");
        waitForOutbox(caseManager);
        const auto records = caseRooms->outbox->inOrder();
        ASSERT_EQ(records.size(), 1);
        EXPECT_TRUE(records.first().failed);
        EXPECT_EQ(records.first().reason, QString::fromLatin1(SendRetryPolicy::failureName(c.failure)));
        EXPECT_EQ(records.first().message.value("text").toString(), "refused");
        // Removing it empties the outbox.
        ASSERT_TRUE(caseManager.dropFailed(kRoom, dataOf(items[0]).txId));
        waitForOutbox(caseManager);
        EXPECT_TRUE(caseRooms->outbox->records.isEmpty());
    }
}

TEST_F(ChatSending, ARateLimitThatOutlastedThePipelineWaitsAsTheServerAsked)
{
    rooms->refusals.insert(
        "slow", matrix::MatrixException(429, QJsonObject{{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", 7000}}));
    manager.sendMessage(kRoom, QStringLiteral("slow"));
    settle();
    ASSERT_EQ(rooms->finished.size(), 1);
    clock.advance(std::chrono::milliseconds(6999));
    settle();
    EXPECT_EQ(rooms->finished.size(), 1);
    EXPECT_NE(statusOf(manager.processing().value(kRoom).first()), ProcessingMessageStatus::error);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_EQ(rooms->finished.size(), 2);
    EXPECT_EQ(rooms->delivered.size(), 1);
}

TEST_F(ChatSending, ASignedOutAccountsMessagesWaitForItToComeBack)
{
    rooms->dropping.insert("later", 1);
    manager.sendMessage(kRoom, QStringLiteral("later"));
    settle();
    rooms->gone = true;
    clock.advance(std::chrono::milliseconds(1000));
    settle();
    // Not tried while the account is away, and not failed either.
    EXPECT_EQ(rooms->finished.size(), 1);
    EXPECT_EQ(statusOf(manager.processing().value(kRoom).first()), ProcessingMessageStatus::initial);
    rooms->gone = false;
    rooms->accountReady();
    settle();
    EXPECT_EQ(names(rooms->finished), (QStringList{"later", "later"}));
}

TEST(SendRetryPolicyTest, BackOffDoublesWithinItsBounds)
{
    using std::chrono::milliseconds;
    const QList<QPair<int, qint64>> table{{0, 1000}, {1, 2000}, {2, 4000}, {8, 256'000}, {9, 300'000}, {500, 300'000},
                                          {-3, 1000}};
    for (const auto &[attempt, wait] : table)
        EXPECT_EQ(SendRetryPolicy::backoff(attempt), milliseconds(wait)) << attempt;
}

TEST(SendRetryPolicyTest, FailuresThatMayPassAreRetriedAndRefusalsAreFinal)
{
    using Kind = matrix::MatrixException::Kind;
    struct Case {
        const char *name;
        matrix::MatrixException error;
        bool retry;
        qint64 wait; // for attempt 2
        SendFailure failure;
    };
    const QList<Case> cases{
        {"connection refused", matrix::MatrixException(Kind::Network, "refused"), true, 4000, SendFailure::none},
        {"time-out", matrix::MatrixException(Kind::Timeout, "slow"), true, 4000, SendFailure::none},
        {"cut short", matrix::MatrixException(Kind::BadResponse, "short"), true, 4000, SendFailure::none},
        {"bad gateway", matrix::MatrixException(502, QJsonObject{}), true, 4000, SendFailure::none},
        {"rate limit with a wait", matrix::MatrixException(429, QJsonObject{{"retry_after_ms", 12'000}}), true, 12'000,
         SendFailure::none},
        {"rate limit asking for no wait", matrix::MatrixException(429, QJsonObject{{"retry_after_ms", 0}}), true, 1000,
         SendFailure::none},
        {"rate limit without a wait", matrix::MatrixException(429, QJsonObject{}), true, 4000, SendFailure::none},
        {"too large", matrix::MatrixException(413, QJsonObject{}), false, 0, SendFailure::tooLarge},
        {"forbidden", matrix::MatrixException(403, QJsonObject{{"errcode", "M_FORBIDDEN"}}), false, 0,
         SendFailure::forbidden},
        {"bad json", matrix::MatrixException(400, QJsonObject{{"errcode", "M_BAD_JSON"}}), false, 0,
         SendFailure::refused},
        {"not allowed locally", matrix::MatrixException(Kind::InvalidArgument, "no room"), false, 0,
         SendFailure::refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = SendRetryPolicy::judge(std::make_exception_ptr(c.error), 2);
        EXPECT_EQ(verdict.retry, c.retry);
        EXPECT_EQ(verdict.wait.count(), c.wait);
        EXPECT_EQ(verdict.failure, c.failure);
    }
    const auto gone = SendRetryPolicy::judge(std::make_exception_ptr(matrix::MatrixException(Kind::Cancelled, "")), 0);
    EXPECT_TRUE(gone.retry);
    EXPECT_TRUE(gone.accountGone);
    EXPECT_FALSE(SendRetryPolicy::judge(std::make_exception_ptr(std::runtime_error("broken file")), 0).retry);
    for (auto failure : {SendFailure::tooLarge, SendFailure::forbidden, SendFailure::refused, SendFailure::unavailable})
        EXPECT_EQ(SendRetryPolicy::failureFromName(SendRetryPolicy::failureName(failure)), failure);
}

} // namespace

namespace {

// Files of the outbox: the queue sends each from its own private copy in the
// account's folder, which outlives the original and a restart and is gone
// once the message is.
class ChatSendingFiles : public ChatSending {
protected:
    ChatSendingFiles() { rooms->folder = folder(); }

    QString folder() const { return dir.filePath(QStringLiteral("account.db.outbox")); }
    QString original(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static AttachmentFile picked(const QString &path)
    {
        MediaFile file;
        file.path = path;
        file.id = path;
        file.name = QFileInfo(path).fileName();
        file.mimeType = QStringLiteral("application/pdf");
        file.size = QFileInfo(path).size();
        return file;
    }
    ChatSendingManager::KeptFiles keep(ChatSendingManager &on, QList<AttachmentFile> files)
    {
        return QCoro::waitFor(on.keepFiles(std::move(files)));
    }
    static unsigned modeOf(const QString &path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
    }
    QStringList copies() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
};

TEST_F(ChatSendingFiles, APickedFileWaitsAsAPrivateCopyThatTheOriginalCannotReachAndGoesWithItsMessage)
{
    const QByteArray content = QByteArray("%PDF-1.4 ") + QByteArray(300'000, 'r');
    const QString path = original(QStringLiteral("report.pdf"), content);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const auto kept = keep(manager, {picked(path)});
    ASSERT_EQ(kept.failure, OutboxFiles::Failure::none);
    ASSERT_EQ(kept.files.size(), 1);
    const BaseFile &copy = baseOf(kept.files[0]);
    EXPECT_EQ(QFileInfo(copy.path).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_TRUE(copy.bytes.isEmpty());
    EXPECT_EQ(copy.size, content.size());
    EXPECT_EQ(copy.name, QStringLiteral("report.pdf"));
    EXPECT_EQ(modeOf(copy.path), 0600u) << "owner-only, whatever the original's mode";
    EXPECT_EQ(modeOf(folder()), 0700u);

    // The user rewrites the original in place, then deletes it.
    {
        QFile rewrite(path);
        ASSERT_TRUE(rewrite.open(QIODevice::ReadWrite));
        rewrite.write("changed");
    }
    QFile::remove(path);

    rooms->held = true;
    ChatSendingManager::SendOptions options;
    options.files = kept.files;
    manager.sendMessage(kRoom, QStringLiteral("caption"), options);
    waitForOutbox(manager);
    // The row names the copy and holds no bytes.
    const auto records = rooms->outbox->inOrder();
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].file.isEmpty());
    EXPECT_EQ(records[0].message.value("file").toObject().value("path").toString(), copy.path);
    rooms->releaseAll();
    settle();
    waitForOutbox(manager);
    ASSERT_NE(sent(QStringLiteral("report.pdf")), nullptr);
    EXPECT_EQ(sent(QStringLiteral("report.pdf"))->content, content) << "what was picked, not what it became";
    EXPECT_TRUE(rooms->outbox->records.isEmpty());
    EXPECT_TRUE(copies().isEmpty()) << "the copy leaves with its message";
}

// Killed while the file was on its way: the next process sends it once from
// the copy, and sweeps away what an earlier run left without a row (a copy
// made just before the kill, a part copy). A row an earlier version wrote
// with the file's bytes in it still goes out from those bytes.
TEST_F(ChatSendingFiles, AfterARestartAKeptFileGoesOutOnceAndLeftoversAreSwept)
{
    const QByteArray content = QByteArray(200'000, 'k');
    auto before = std::make_shared<FakeOutgoingRooms>();
    before->rooms = {kRoom};
    before->folder = folder();
    before->held = true;
    QString copyPath;
    QString orphan;
    {
        ChatSendingManager first(before, media, clock);
        const auto kept = keep(first, {picked(original(QStringLiteral("movie.mkv"), content))});
        ASSERT_EQ(kept.failure, OutboxFiles::Failure::none);
        copyPath = baseOf(kept.files[0]).path;
        ChatSendingManager::SendOptions options;
        options.files = kept.files;
        first.sendMessage(kRoom, QString(), options);
        // Kept, but the process died before handing it over.
        orphan = baseOf(keep(first, {picked(original(QStringLiteral("never.bin"), "x"))}).files[0]).path;
        waitForOutbox(first);
        ASSERT_EQ(names(before->started), QStringList{"movie.mkv"});
    }
    QFile part(QDir(folder()).filePath(QStringLiteral("cut.part")));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    // An earlier version's row: the bytes in the record.
    before->outbox->records.insert(QStringLiteral("old-tx"),
                                   OutboxCodec::toRecord(ProcessingMessageData{
                                                             .uuid = QStringLiteral("old"),
                                                             .roomId = kRoom,
                                                             .file = mediaFile(QStringLiteral("old.pdf")),
                                                             .txId = QStringLiteral("old-tx"),
                                                         },
                                                         QStringLiteral("old-message")));
    before->outbox->records[QStringLiteral("old-tx")].order = ++before->outbox->lastOrder;
    EXPECT_FALSE(before->outbox->records[QStringLiteral("old-tx")].file.isEmpty());
    // Copies that old were made by an earlier run.
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-5);
    for (const QString &name : copies()) {
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    }

    auto after = std::make_shared<FakeOutgoingRooms>();
    after->rooms = {kRoom};
    after->folder = folder();
    after->outbox = before->outbox;
    ChatSendingManager second(after, media, clock);
    after->accountReady();
    settle();
    waitForOutbox(second);
    EXPECT_EQ(names(after->finished), (QStringList{"movie.mkv", "old.pdf"}));
    ASSERT_EQ(after->finished.size(), 2);
    EXPECT_EQ(after->finished[0].content, content);
    EXPECT_EQ(after->finished[0].path, copyPath);
    EXPECT_EQ(after->finished[1].content, QByteArray("old.pdf"));
    EXPECT_TRUE(after->outbox->records.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT_GTEST(copies().isEmpty(), true);
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

// A failed file stays with its copy until the user removes it.
TEST_F(ChatSendingFiles, RemovingAFailedFileRemovesItsCopy)
{
    rooms->failing = {"refused.pdf"};
    const auto kept = keep(manager, {picked(original(QStringLiteral("refused.pdf"), "refused"))});
    ChatSendingManager::SendOptions options;
    options.files = kept.files;
    manager.sendMessage(kRoom, QString(), options);
    settle();
    waitForOutbox(manager);
    ASSERT_EQ(statusOf(manager.processing().value(kRoom).first()), ProcessingMessageStatus::error);
    EXPECT_EQ(copies().size(), 1) << "kept for Retry";
    EXPECT_TRUE(manager.dropFailed(kRoom, dataOf(manager.processing().value(kRoom).first()).txId));
    waitForOutbox(manager);
    EXPECT_TRUE(copies().isEmpty());
}

// Bytes held in memory (a GIF, a pasted picture) wait on disk as well; a
// copy that cannot be made is a failure with its reason and leaves nothing.
TEST_F(ChatSendingFiles, BytesAreWrittenOutAndACopyThatCannotBeMadeLeavesNothing)
{
    const auto fromBytes = keep(manager, {mediaFile(QStringLiteral("gif.gif"))});
    ASSERT_EQ(fromBytes.failure, OutboxFiles::Failure::none);
    QFile written(baseOf(fromBytes.files[0]).path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("gif.gif"));
    EXPECT_TRUE(baseOf(fromBytes.files[0]).bytes.isEmpty());

    struct Case {
        const char *what;
        std::function<AttachmentFile()> file;
        OutboxFiles::Failure failure;
    };
    const QString big = original(QStringLiteral("big.bin"), QByteArray(64 * 1024, 'b'));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Case cases[] = {
        {"the original is gone", [&] { return picked(dir.filePath(QStringLiteral("gone.pdf"))); },
         OutboxFiles::Failure::unreadable},
        {"not a regular file", [&] { return picked(fifo); }, OutboxFiles::Failure::unreadable},
        // The file size limit stands in for a full disk: writes past it
        // fail as they do when no space is left.
        {"no space", [&] { return picked(big); }, OutboxFiles::Failure::noSpace},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = copies();
        const bool noSpace = c.failure == OutboxFiles::Failure::noSpace;
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        if (noSpace) {
            struct rlimit small = saved;
            small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        const auto kept = keep(manager, {mediaFile(QStringLiteral("first.pdf")), c.file()});
        if (noSpace)
            ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(kept.failure, c.failure);
        EXPECT_TRUE(kept.files.isEmpty());
        EXPECT_EQ(copies(), before) << "the file kept before it is removed again";
    }
}

} // namespace
