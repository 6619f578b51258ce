// The TON Connect store (event numbering across restarts, connections kept
// out of every clear file), the retry back-off on a fake clock and the
// loose JSON casts.
#include "ExponentialBackoff.h"
#include "JsonCasts.h"
#include "SqlCipherKeyValueStore.h"
#include "TonConnectStorageService.h"

#include "InMemorySecureStorage.h"
#include "JsonContainer.h"

#include "Await.h"

#include <FakeClock.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;

using tonconnect::TonAppConnection;
using tonconnect::TonAppConnectionInjected;
using tonconnect::TonAppConnectionRemote;

const QString kWallet = QStringLiteral("0:") + QString(64, QLatin1Char('a'));
const tonconnect::SessionCrypto kSession = tonconnect::SessionCrypto::fromText(
    tonconnect::SessionCrypto::generate().toText());
const QString kSecretText = kSession.toText();

TonAppConnectionRemote remote(QString manifestName = QStringLiteral("Dapp"))
{
    return TonAppConnectionRemote{QString(64, QLatin1Char('c')), kSession, {}, tonconnect::Address(kWallet),
                                  tonconnect::DappManifest{QStringLiteral("https://dapp.example"), manifestName,
                                                           QStringLiteral("https://dapp.example/icon.png"), {}, {}}};
}

TonAppConnectionInjected injected()
{
    return TonAppConnectionInjected{QStringLiteral("https://app.example"), {}, tonconnect::Address(kWallet),
                                    tonconnect::DappManifest{QStringLiteral("https://app.example"),
                                                             QStringLiteral("App"), QString(), {}, {}}};
}

const TonAppConnection kConnection = remote();
const TonAppConnection kOther = injected();

// Every file under the folder whose bytes contain `needle`.
QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << it.fileName();
    }
    return found;
}

TEST(TonConnectStoreTest, EventIdsContinueAcrossRestartsAndClear)
{
    QTemporaryDir folder;
    MemoryKeyValueStore encrypted;
    {
        json::JsonContainerStore containers(folder.path());
        TonConnectStorageService store(containers, encrypted);
        await(store.init());
        EXPECT_EQ(store.getEventId(), QStringLiteral("2"));
        EXPECT_EQ(store.getEventId(), QStringLiteral("3"));
        EXPECT_EQ(store.readLastEventId(), std::nullopt);
        store.saveLastEventId(QStringLiteral("1700000000123"));
    }
    json::JsonContainerStore containers(folder.path());
    TonConnectStorageService store(containers, encrypted);
    await(store.init());
    EXPECT_EQ(store.readLastEventId(), QStringLiteral("1700000000123"));
    EXPECT_EQ(store.getEventId(), QStringLiteral("4"));
    await(store.clear());
    EXPECT_EQ(store.readLastEventId(), std::nullopt);
    // The counter in memory goes on after a clear and is written again.
    EXPECT_EQ(store.getEventId(), QStringLiteral("5"));
    containers.flushAll();
    json::JsonContainerStore reread(folder.path());
    EXPECT_EQ(reread.open(TonConnectStorageService::kContainer).read(QStringLiteral("event_id")), QJsonValue(5));
}

TEST(TonConnectStoreTest, ConnectionsLiveInTheEncryptedStoreAndNoSessionSecretReachesAFile)
{
    QTemporaryDir folder;
    InMemorySecureStorage keyring;
    SqlCipherKeyValueStore encrypted(keyring, folder.path() + QStringLiteral("/wallet.db"));
    {
        // An older layout kept the connections in the clear container.
        json::JsonContainerStore containers(folder.path());
        containers.open(TonConnectStorageService::kContainer)
            .write(QStringLiteral("connections"), QJsonArray{toJson(kConnection), toJson(kOther)});
        containers.flushAll();
    }
    ASSERT_FALSE(filesContaining(folder.path(), kSecretText.toLatin1()).isEmpty());
    {
        json::JsonContainerStore containers(folder.path());
        TonConnectStorageService store(containers, encrypted);
        await(store.init());
        store.getEventId();
        store.saveLastEventId(QStringLiteral("9"));
        EXPECT_EQ(await(store.readConnections()), (TonConnectStorageService::Connections{kConnection, kOther}));
        ASSERT_TRUE(store.connectionsStream().value().has_value());
        EXPECT_EQ(store.connectionsStream().value()->size(), 2);
    }
    // The clear container's old copy and its backup are rewritten without it.
    QFile::remove(folder.path() + QStringLiteral("/") + TonConnectStorageService::kContainer + QStringLiteral(".bak"));
    {
        json::JsonContainerStore containers(folder.path());
        TonConnectStorageService store(containers, encrypted);
        await(store.init());
        EXPECT_EQ(await(store.readConnections()).size(), 2);
        await(store.removeConnection(kOther));
        await(store.removeConnection(TonAppConnection(TonAppConnectionInjected{
            QStringLiteral("https://never.example"), {}, tonconnect::Address(kWallet), {}})));
        EXPECT_EQ(await(store.readConnections()), (TonConnectStorageService::Connections{kConnection}));
    }
    EXPECT_EQ(filesContaining(folder.path(), kSecretText.toLatin1()), QStringList{});

    // Unreadable connections are dropped, not published.
    await(encrypted.set(TonConnectStorageService::kContainer, QStringLiteral("connections"), QStringLiteral("{oops")));
    json::JsonContainerStore containers(folder.path());
    TonConnectStorageService store(containers, encrypted);
    EXPECT_TRUE(await(store.readConnections()).isEmpty());
    EXPECT_FALSE(store.connectionsStream().value().has_value());
    EXPECT_EQ(await(encrypted.get(TonConnectStorageService::kContainer, QStringLiteral("connections"))), std::nullopt);
}

// Connections are the same by their session (client id, session id and
// wallet), not by every field: adding one again replaces it, removing one
// with another manifest removes it, and a list with one connection that does
// not read (no "runtimeType") is cleared as a whole.
TEST(TonConnectStoreTest, ConnectionsAreAddedAndRemovedBySessionAndABrokenListIsCleared)
{
    QTemporaryDir folder;
    InMemorySecureStorage keyring;
    SqlCipherKeyValueStore encrypted(keyring, folder.path() + QStringLiteral("/wallet.db"));
    json::JsonContainerStore containers(folder.path());
    TonConnectStorageService store(containers, encrypted);
    await(store.init());

    await(store.addConnection(remote(QStringLiteral("First"))));
    await(store.addConnection(kOther));
    await(store.addConnection(remote(QStringLiteral("Renamed"))));
    auto stored = await(store.readConnections());
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(std::get<TonAppConnectionInjected>(stored[0]).origin, QStringLiteral("https://app.example"));
    EXPECT_EQ(std::get<TonAppConnectionRemote>(stored[1]).manifest.name, QStringLiteral("Renamed"));
    ASSERT_TRUE(store.connectionsStream().value().has_value());
    EXPECT_EQ(store.connectionsStream().value()->size(), 2);

    await(store.removeConnection(remote(QStringLiteral("Other manifest, same session"))));
    EXPECT_EQ(await(store.readConnections()), (TonConnectStorageService::Connections{kOther}));

    QJsonObject untagged = toJson(kConnection);
    untagged.remove(QStringLiteral("runtimeType"));
    const QJsonArray list{toJson(kOther), untagged};
    await(encrypted.set(TonConnectStorageService::kContainer, QStringLiteral("connections"),
                        QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))));
    EXPECT_TRUE(await(store.readConnections()).isEmpty());
    EXPECT_EQ(await(encrypted.get(TonConnectStorageService::kContainer, QStringLiteral("connections"))), std::nullopt);
}

// An action that notes each call's time and fails the first `failures`
// calls. Built by a plain function, not inside the awaiting coroutine, and
// its own coroutine takes what it needs as parameters.
std::function<QCoro::Task<int>()> failingAction(FakeClock *clock, std::vector<std::chrono::milliseconds> *times,
                                               int failures)
{
    return [clock, times, failures] {
        return [](FakeClock *clk, std::vector<std::chrono::milliseconds> *calls, int failing) -> QCoro::Task<int> {
            calls->push_back(clk->monotonic());
            if (int(calls->size()) <= failing)
                throw std::runtime_error("bridge unreachable");
            co_return 42;
        }(clock, times, failures);
    };
}

TEST(ExponentialBackoffTest, RetriesSixTimesOverSixtyTwoSecondsOfTheClock)
{
    struct Case {
        int failuresBeforeSuccess;
        int expectedCalls;
        bool succeeds;
        std::chrono::milliseconds elapsed;
    };
    for (const Case &c : {Case{0, 1, true, 0ms}, Case{2, 3, true, 6s}, Case{100, 6, false, 62s}}) {
        SCOPED_TRACE(c.failuresBeforeSuccess);
        FakeClock clock;
        ExponentialBackoff backoff(clock);
        std::vector<std::chrono::milliseconds> callTimes;
        bool finished = false, succeeded = false;
        auto runner = [](ExponentialBackoff *b, FakeClock *clk, std::vector<std::chrono::milliseconds> *times,
                         int failures, bool *done, bool *ok) -> QCoro::Task<> {
            try {
                std::function<QCoro::Task<int>()> action = failingAction(clk, times, failures);
                const int value = co_await b->run<int>(std::move(action));
                *ok = value == 42;
            } catch (const std::runtime_error &) {
                *ok = false;
            }
            *done = true;
        };
        auto task = runner(&backoff, &clock, &callTimes, c.failuresBeforeSuccess, &finished, &succeeded);
        for (int second = 0; second < 120 && !finished; ++second)
            clock.advance(1s);
        EXPECT_TRUE(finished);
        EXPECT_EQ(succeeded, c.succeeds);
        ASSERT_EQ(int(callTimes.size()), c.expectedCalls);
        EXPECT_EQ(callTimes.back() - callTimes.front(), c.elapsed);
        if (callTimes.size() == 6) {
            EXPECT_EQ(callTimes[1] - callTimes[0], 2s);
        }
    }
}

TEST(JsonCastsTest, MismatchesReadAsAbsent)
{
    const QJsonValue text(QStringLiteral("abc")), number(7), fraction(2.5), map(QJsonObject{{QStringLiteral("a"), 1}}),
        list(QJsonArray{1, QStringLiteral("x")}), null;
    EXPECT_EQ(castTo<qint64>(text), std::nullopt);
    EXPECT_EQ(castTo<qint64>(number), 7);
    EXPECT_EQ(castTo<qint64>(fraction), std::nullopt);
    EXPECT_EQ(castTo<qint64>(null), std::nullopt);
    EXPECT_EQ(castTo<bool>(number), std::nullopt);
    EXPECT_EQ(castToString(text), QStringLiteral("abc"));
    EXPECT_EQ(castToString(number), std::nullopt);
    EXPECT_EQ(castJsonMap(null), QJsonObject{});
    EXPECT_EQ(castJsonMap(list), QJsonObject{});
    EXPECT_EQ(castJsonMap(map), map.toObject());
    EXPECT_EQ(castJsonList(map), QJsonArray{});
    EXPECT_EQ(castJsonList(null), QJsonArray{});
    // A list of mixed elements is kept; an element fails only when read.
    const QJsonArray mixed = castJsonList(list);
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(castTo<qint64>(mixed.at(0)), 1);
    EXPECT_EQ(castTo<qint64>(mixed.at(1)), std::nullopt);
}

} // namespace
} // namespace quelt::kestrom
