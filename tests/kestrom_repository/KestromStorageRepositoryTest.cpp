// The repositories' data in the encrypted store: what init publishes, the
// hidden list keeping one copy of each account, changes made at once that
// all land, and a sign-out that empties and publishes.
#include "KestromStorageRepository.h"

#include <FakeClock.h>
#include <StdAddress.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using walletcore::Address;
using walletcore::PublicKey;

const QString kRawA = QStringLiteral("0:") + QString(64, u'a');
const QString kRawB = QStringLiteral("0:") + QString(64, u'b');
QString friendlyOf(const QString &raw)
{
    return QString::fromStdString(walletcore::StdAddress::parseRaw(raw.toStdString())->toFriendly());
}

// Every operation takes a second of the fake clock, as a real store on a
// worker would take its time.
class SlowStore final : public IEncryptedKeyValueStore {
public:
    explicit SlowStore(FakeClock &clock) : m_clock(clock) {}
    QCoro::Task<std::optional<QString>> get(QString domain, QString key) override
    {
        co_await m_clock.sleep(1s);
        co_return co_await m_inner.get(domain, key);
    }
    QCoro::Task<void> set(QString domain, QString key, QString value) override
    {
        co_await m_clock.sleep(1s);
        co_await m_inner.set(domain, key, value);
    }
    QCoro::Task<void> remove(QString domain, QString key) override { return m_inner.remove(domain, key); }
    QCoro::Task<std::map<QString, QString>> getDomain(QString domain) override { return m_inner.getDomain(domain); }
    QCoro::Task<void> clearDomain(QString domain) override { return m_inner.clearDomain(domain); }
    QCoro::Task<void> clearAll() override { return m_inner.clearAll(); }

private:
    FakeClock &m_clock;
    MemoryKeyValueStore m_inner;
};

TEST(KestromStorageRepositoryTest, InitPublishesWhatTheStoreHolds)
{
    MemoryKeyValueStore store;
    await(store.set(KestromStorageRepository::kSeedsMetaDomain, QStringLiteral("k1"),
                    QStringLiteral(R"({"name":"Main","addedAt":1700000000000,"addType":"import"})")));
    await(store.set(KestromStorageRepository::kPreferencesDomain, KestromStorageRepository::kHiddenAccountsKey,
                    QStringLiteral(R"([")") + kRawA + QStringLiteral(R"("])")));
    await(store.set(KestromStorageRepository::kExternalAccountsDomain, QStringLiteral("k1"),
                    QStringLiteral(R"([")") + friendlyOf(kRawB) + QStringLiteral(R"("])")));
    KestromStorageRepository repository(store);
    EXPECT_FALSE(repository.seedMeta());
    EXPECT_FALSE(repository.hiddenAccountsStream().value());
    await(repository.init());
    ASSERT_TRUE(repository.seedMeta());
    EXPECT_EQ(repository.seedMeta()->at(PublicKey(QStringLiteral("k1"))).name, QStringLiteral("Main"));
    EXPECT_EQ(*repository.hiddenAccountsStream().value(), std::vector<Address>{Address(kRawA)});
    const auto &external = repository.externalAccounts()->at(PublicKey(QStringLiteral("k1")));
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(external[0].address(), friendlyOf(kRawB)); // the text as stored

    // An empty store publishes empty values, not none.
    MemoryKeyValueStore empty;
    KestromStorageRepository fresh(empty);
    await(fresh.init());
    EXPECT_TRUE(fresh.hiddenAccountsStream().value()->empty());
    EXPECT_TRUE(fresh.seedMeta()->empty());
}

TEST(KestromStorageRepositoryTest, HidingKeepsOneCopyOfEachAccount)
{
    MemoryKeyValueStore store;
    KestromStorageRepository repository(store);
    await(repository.init());
    await(repository.hideAccounts({Address(kRawA)}));
    await(repository.hideAccounts({Address(friendlyOf(kRawA)), Address(kRawB), Address(kRawB)}));
    EXPECT_EQ(*repository.hiddenAccountsStream().value(), (std::vector<Address>{Address(kRawA), Address(kRawB)}));
    EXPECT_EQ(store.contents().at(KestromStorageRepository::kPreferencesDomain).at(KestromStorageRepository::kHiddenAccountsKey),
              QStringLiteral(R"([")") + kRawA + QStringLiteral(R"(",")") + kRawB + QStringLiteral(R"("])"));
    // Showing compares accounts, whatever form names them.
    await(repository.showAccounts({Address(friendlyOf(kRawB))}));
    EXPECT_EQ(*repository.hiddenAccountsStream().value(), std::vector<Address>{Address(kRawA)});
}

TEST(KestromStorageRepositoryTest, ChangesMadeAtOnceAllLand)
{
    FakeClock clock;
    SlowStore store(clock);
    KestromStorageRepository repository(store);
    std::vector<QCoro::Task<void>> running;
    running.push_back(repository.hideAccounts({Address(kRawA)}));
    running.push_back(repository.hideAccounts({Address(kRawB)}));
    running.push_back(repository.showAccounts({Address(kRawA)}));
    clock.advance(60s);
    for (auto &task : running)
        EXPECT_TRUE(task.isReady());
    // In the order they were asked for: A hidden, B hidden, A shown again.
    ASSERT_TRUE(repository.hiddenAccountsStream().value());
    EXPECT_EQ(*repository.hiddenAccountsStream().value(), std::vector<Address>{Address(kRawB)});
}

TEST(KestromStorageRepositoryTest, ExternalAccountsAreRemovedByTheirText)
{
    MemoryKeyValueStore store;
    const QString friendlyA = friendlyOf(kRawA);
    await(store.set(KestromStorageRepository::kExternalAccountsDomain, QStringLiteral("k"),
                    QStringLiteral(R"([")") + friendlyA + QStringLiteral(R"(",")") + kRawB + QStringLiteral(R"("])")));
    KestromStorageRepository repository(store);
    await(repository.init());
    await(repository.removeExternalAccounts({Address(kRawA), Address(kRawB)}, PublicKey(QStringLiteral("k"))));
    // The raw text names A too, but only the stored text itself is removed.
    ASSERT_EQ(repository.externalAccounts()->at(PublicKey(QStringLiteral("k"))).size(), 1u);
    EXPECT_EQ(repository.externalAccounts()->at(PublicKey(QStringLiteral("k")))[0].address(), friendlyA);
    await(repository.removeExternalAccounts({Address(friendlyA)}, PublicKey(QStringLiteral("other"))));
    EXPECT_EQ(store.contents().at(KestromStorageRepository::kExternalAccountsDomain).at(QStringLiteral("other")),
              QStringLiteral("[]"));
}

TEST(KestromStorageRepositoryTest, SignOutEmptiesTheDomainsAndPublishesEmptyValues)
{
    MemoryKeyValueStore store;
    KestromStorageRepository repository(store);
    await(repository.init());
    await(repository.setStorageData(QStringLiteral("keystore"), QStringLiteral("{}")));
    EXPECT_EQ(await(repository.getStorageData(QStringLiteral("keystore"))), QStringLiteral("{}"));
    await(repository.updateSeedMetadata(PublicKey(QStringLiteral("k")), {QStringLiteral("Main"), 5, std::nullopt}));
    await(repository.hideAccounts({Address(kRawA)}));
    await(store.set(QStringLiteral("passwords_key"), QStringLiteral("k"), QStringLiteral("pw")));
    int published = 0;
    QObject context;
    repository.seedMetaStream().subscribe(&context, [&published](const auto &) { ++published; });

    await(repository.clearSensitiveData());
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(repository.seedMeta()->empty());
    EXPECT_TRUE(repository.externalAccounts()->empty());
    EXPECT_TRUE(repository.hiddenAccountsStream().value()->empty());
    EXPECT_FALSE(await(repository.getStorageData(QStringLiteral("keystore"))));
    EXPECT_TRUE(await(repository.readHiddenAccounts()).empty());
    // Other users' domains stay.
    EXPECT_EQ(store.contents().at(QStringLiteral("passwords_key")).size(), 1u);
}

} // namespace
} // namespace quelt::kestrom
