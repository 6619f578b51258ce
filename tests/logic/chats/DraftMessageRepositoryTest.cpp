// Drafts over the in-memory store (with held store calls to show ordering)
// and once over the system keyring.

#include "Await.h"
#include "DraftMessageRepository.h"
#include "InMemorySecureStorage.h"
#include "KeychainSecureStorage.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;

namespace {

const QString kUser = QStringLiteral("@ann:hs.example");
const QString kOther = QStringLiteral("@bob:hs.example");
const QString kRoom = QStringLiteral("!a_b_room_c:hs.example");

// The in-memory store whose calls can be held until released, so a test can
// finish them in an order of its choosing.
class HeldStorage final : public QObject, public ISecureStorage {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        co_await gate();
        co_return co_await inner.read(key);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override
    {
        co_await gate();
        log << QStringLiteral("write ") + key;
        co_await inner.write(key, value);
    }
    QCoro::Task<> remove(const QString &key) override
    {
        co_await gate();
        log << QStringLiteral("remove ") + key;
        co_await inner.remove(key);
    }

    // Lets every held call go on.
    void releaseAll()
    {
        held = false;
        emit released();
    }

    InMemorySecureStorage inner;
    QStringList log;
    bool held = false;
    int waiting = 0;

signals:
    void released();

private:
    QCoro::Task<> gate()
    {
        if (!held)
            co_return;
        ++waiting;
        co_await qCoro(this, &HeldStorage::released);
        --waiting;
    }
};

QString roomKey(const QString &user, const QString &room)
{
    return DraftMessageRepository::prefixFor(user) + QStringLiteral("_room_") + room;
}

void processEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(DraftMessageRepository, WritesReadsAndDeletesAcrossARestart)
{
    auto storage = std::make_shared<InMemorySecureStorage>();
    // Entries of another account and of another feature.
    await(storage->write(roomKey(kOther, kRoom), QStringLiteral("bob's")));
    await(storage->write(QStringLiteral("ssss_recovery_key_") + kUser, QStringLiteral("secret")));
    {
        DraftMessageRepository drafts(kUser, storage);
        processEvents();
        EXPECT_TRUE(drafts.isLoaded());
        EXPECT_TRUE(drafts.drafts().isEmpty());
        QSignalSpy changed(&drafts, &DraftMessageRepository::changed);
        await(drafts.setMessage(kRoom, QStringLiteral("half a thought")));
        await(drafts.setMessage(QStringLiteral("!second:hs.example"), QStringLiteral("two")));
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(storage->entries().value(roomKey(kUser, kRoom)), QStringLiteral("half a thought"));
    }
    {
        // A new start finds both, under the same room ids.
        DraftMessageRepository drafts(kUser, storage);
        QSignalSpy changed(&drafts, &DraftMessageRepository::changed);
        if (!drafts.isLoaded()) {
            ASSERT_TRUE(changed.wait(1000));
        }
        const QHash<QString, QString> expected{{kRoom, QStringLiteral("half a thought")},
                                               {QStringLiteral("!second:hs.example"), QStringLiteral("two")}};
        EXPECT_EQ(drafts.drafts(), expected);
        EXPECT_EQ(await(drafts.getMessage(kRoom)), std::optional<QString>(QStringLiteral("half a thought")));

        // An empty text deletes the draft, in memory and in the store.
        changed.clear();
        await(drafts.setMessage(kRoom, QString()));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(drafts.drafts().contains(kRoom));
        EXPECT_FALSE(storage->entries().contains(roomKey(kUser, kRoom)));
        EXPECT_EQ(await(drafts.getMessage(kRoom)), std::nullopt);
    }
    DraftMessageRepository again(kUser, storage);
    processEvents();
    EXPECT_EQ(again.drafts().keys(), QStringList{QStringLiteral("!second:hs.example")});
    // Nothing of the other account was read or touched.
    EXPECT_EQ(storage->entries().value(roomKey(kOther, kRoom)), QStringLiteral("bob's"));
}

TEST(DraftMessageRepository, SignOutRemovesOnlyThatAccountsDrafts)
{
    auto storage = std::make_shared<InMemorySecureStorage>();
    DraftMessageRepository ann(kUser, storage);
    DraftMessageRepository bob(kOther, storage);
    await(ann.setMessage(kRoom, QStringLiteral("ann's")));
    await(ann.setMessage(QStringLiteral("!x:hs.example"), QStringLiteral("more")));
    await(bob.setMessage(kRoom, QStringLiteral("bob's")));
    await(storage->write(QStringLiteral("ssss_recovery_key_") + kUser, QStringLiteral("secret")));

    await(DraftMessageRepository::removeAccountDrafts(storage, kUser));
    const QStringList left = storage->entries().keys();
    for (const auto &key : left)
        EXPECT_FALSE(key.startsWith(DraftMessageRepository::prefixFor(kUser) + QLatin1Char('_'))) << key.toStdString();
    EXPECT_EQ(storage->entries().value(roomKey(kOther, kRoom)), QStringLiteral("bob's"));
    EXPECT_TRUE(storage->entries().contains(QStringLiteral("ssss_recovery_key_") + kUser));
    DraftMessageRepository bobAgain(kOther, storage);
    processEvents();
    EXPECT_EQ(bobAgain.drafts().value(kRoom), QStringLiteral("bob's"));
}

TEST(DraftMessageRepository, ALateWriteCannotBringBackADeletedDraft)
{
    auto storage = std::make_shared<HeldStorage>();
    DraftMessageRepository drafts(kUser, storage);
    processEvents();
    storage->held = true;
    // The composer closes twice in a row: first with text, then emptied.
    auto first = drafts.setMessage(kRoom, QStringLiteral("typed"));
    auto second = drafts.setMessage(kRoom, QString());
    processEvents();
    // Only the first operation is in the store; the second waits its turn.
    EXPECT_EQ(storage->waiting, 1);
    storage->releaseAll();
    await(std::move(first));
    await(std::move(second));
    EXPECT_FALSE(drafts.drafts().contains(kRoom));
    EXPECT_FALSE(storage->inner.entries().contains(roomKey(kUser, kRoom)));
    // The index was written before the draft and removed after it.
    const QString index = DraftMessageRepository::prefixFor(kUser) + QStringLiteral("_index");
    EXPECT_EQ(storage->log, (QStringList{"write " + index, "write " + roomKey(kUser, kRoom),
                                         "remove " + roomKey(kUser, kRoom), "remove " + index}));
}

TEST(DraftMessageRepository, SignOutWaitsForAWriteAlreadyUnderWay)
{
    auto storage = std::make_shared<HeldStorage>();
    DraftMessageRepository drafts(kUser, storage);
    processEvents();
    storage->held = true;
    // The composer closes as the account signs out.
    auto write = drafts.setMessage(kRoom, QStringLiteral("closing words"));
    auto signOut = drafts.signOut();
    auto late = drafts.setMessage(QStringLiteral("!late:hs.example"), QStringLiteral("too late"));
    storage->releaseAll();
    await(std::move(write));
    await(std::move(signOut));
    await(std::move(late));
    EXPECT_TRUE(storage->inner.entries().isEmpty());
}

TEST(DraftMessageRepository, ReadsBeforeTheLoadAndFailuresLeaveStateAlone)
{
    auto storage = std::make_shared<HeldStorage>();
    await(storage->inner.write(DraftMessageRepository::prefixFor(kUser) + QStringLiteral("_index"),
                               QStringLiteral("[\"") + kRoom + QStringLiteral("\", 7, \"not a room\"]")));
    await(storage->inner.write(roomKey(kUser, kRoom), QStringLiteral("early")));
    storage->held = true;
    DraftMessageRepository drafts(kUser, storage);
    // The load is held; the composer of the first conversation asks anyway.
    auto early = drafts.getMessage(kRoom);
    storage->releaseAll();
    EXPECT_EQ(await(std::move(early)), std::optional<QString>(QStringLiteral("early")));
    processEvents();
    EXPECT_EQ(drafts.drafts().keys(), QStringList{kRoom});

    QSignalSpy changed(&drafts, &DraftMessageRepository::changed);
    storage->inner.failAll(true);
    await(drafts.setMessage(kRoom, QStringLiteral("lost")));
    EXPECT_EQ(drafts.drafts().value(kRoom), QStringLiteral("early"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(await(drafts.getMessage(QStringLiteral("!unknown:hs.example"))), std::nullopt);
    storage->inner.failAll(false);

    // After disposal nobody hears of anything and nothing more is stored.
    drafts.dispose();
    await(drafts.setMessage(kRoom, QStringLiteral("after")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(storage->inner.entries().value(roomKey(kUser, kRoom)), QStringLiteral("early"));
}

TEST(DraftMessageRepository, SurvivesARestartInTheSystemKeyring)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no D-Bus session: run through scripts/with-test-env.sh";
    const QString service = QStringLiteral("quelt-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto storage = std::make_shared<KeychainSecureStorage>(service);
    {
        DraftMessageRepository drafts(kUser, storage);
        await(drafts.setMessage(kRoom, QStringLiteral("über ✓")));
    }
    auto reopened = std::make_shared<KeychainSecureStorage>(service);
    {
        DraftMessageRepository drafts(kUser, reopened);
        QSignalSpy changed(&drafts, &DraftMessageRepository::changed);
        if (!drafts.isLoaded()) {
            ASSERT_TRUE(changed.wait(10000));
        }
        EXPECT_EQ(drafts.drafts().value(kRoom), QStringLiteral("über ✓"));
    }
    await(DraftMessageRepository::removeAccountDrafts(reopened, kUser));
    EXPECT_EQ(await(reopened->read(roomKey(kUser, kRoom))), std::nullopt);
}

} // namespace

#include "DraftMessageRepositoryTest.moc"
