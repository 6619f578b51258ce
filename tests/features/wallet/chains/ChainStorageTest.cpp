// The per-user Ethereum entries in the secure store, on the in-memory store
// and on the real keyring (through scripts/with-test-env.sh).

#include "Await.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "KeychainSecureStorage.h"
#include "TronAddress.h"
#include "TronStorage.h"

#include <QCoroTimer>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using quelt::test::await;

namespace {

// Lets the event loop run before every operation, as a real keyring does,
// so that interleaved changes can show.
class SlowStorage final : public quelt::ISecureStorage {
public:
    explicit SlowStorage(std::shared_ptr<quelt::ISecureStorage> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        const QString copy = key;
        co_await pause();
        co_return co_await m_inner->read(copy);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override
    {
        const QString k = key, v = value;
        co_await pause();
        co_await m_inner->write(k, v);
    }
    QCoro::Task<> remove(const QString &key) override
    {
        const QString copy = key;
        co_await pause();
        co_await m_inner->remove(copy);
    }

private:
    static QCoro::Task<> pause()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(2);
        co_await timer;
    }
    std::shared_ptr<quelt::ISecureStorage> m_inner;
};

class ChainStorage : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (QString::fromLatin1(GetParam()) == QLatin1String("keychain")) {
            if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
                GTEST_SKIP() << "no D-Bus session: run through scripts/with-test-env.sh";
            store = std::make_shared<quelt::KeychainSecureStorage>(QStringLiteral("quelt-test-") +
                                                                   QUuid::createUuid().toString(QUuid::WithoutBraces));
        } else {
            memory = std::make_shared<quelt::InMemorySecureStorage>();
            store = std::make_shared<SlowStorage>(memory);
        }
    }

    std::shared_ptr<quelt::ISecureStorage> store;
    std::shared_ptr<quelt::InMemorySecureStorage> memory;
    const QString alice = QStringLiteral("@alice:example.org");
    const QString bob = QStringLiteral("@bob:example.org");
};

TEST_P(ChainStorage, EthereumAddressIsStoredLowerCaseAndReadBack)
{
    quelt::EthereumStorage storage(store);
    EXPECT_EQ(await(storage.getAddress(alice)), std::nullopt);

    const QByteArray one = QByteArray(19, '\0') + '\x01';
    await(storage.setAddress(alice, one));
    EXPECT_EQ(await(store->read(QStringLiteral("ETH_ADDRESS_KEY_@alice:example.org"))),
              QStringLiteral("0x0000000000000000000000000000000000000001"));
    EXPECT_EQ(await(storage.getAddress(alice)), one);

    const QByteArray derived = QByteArray::fromHex("9858effd232b4033e47d90003d41ec34ecaeda94");
    await(storage.setAddress(alice, derived));
    EXPECT_EQ(await(store->read(QStringLiteral("ETH_ADDRESS_KEY_@alice:example.org"))),
              QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"));

    await(storage.setAddress(alice, std::nullopt));
    EXPECT_EQ(await(store->read(QStringLiteral("ETH_ADDRESS_KEY_@alice:example.org"))), std::nullopt);
    EXPECT_EQ(await(storage.getAddress(alice)), std::nullopt);
}

TEST_P(ChainStorage, TokenListChanges)
{
    quelt::EthereumStorage storage(store);
    const QString key = QStringLiteral("ETH_TOKENS_KEY_@alice:example.org");
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::function<QCoro::Task<>(quelt::EthereumStorage &, QString)> change;
        QStringList expected;
    } cases[] = {
        {"no entry reads as empty", std::nullopt, nullptr, {}},
        {"empty entry reads as empty", QString(), nullptr, {}},
        {"adding a stored token changes nothing", QStringLiteral("0xa;0xb"),
         [](quelt::EthereumStorage &s, QString u) { return s.addTokens(u, {"0xb"}); }, {"0xa", "0xb"}},
        {"new tokens are appended in order, once", QStringLiteral("0xa"),
         [](quelt::EthereumStorage &s, QString u) { return s.addTokens(u, {"0xc", "0xa", "0xb", "0xc"}); },
         {"0xa", "0xc", "0xb"}},
        {"removing a token stored twice removes both", QStringLiteral("0xa;0xb;0xa"),
         [](quelt::EthereumStorage &s, QString u) { return s.removeTokens(u, {"0xa"}); }, {"0xb"}},
        {"adding to no entry creates it", std::nullopt,
         [](quelt::EthereumStorage &s, QString u) { return s.addTokens(u, {"0xa"}); }, {"0xa"}},
    };
    for (const Case &c : cases) {
        if (c.stored)
            await(store->write(key, *c.stored));
        else
            await(store->remove(key));
        if (c.change)
            await(c.change(storage, alice));
        EXPECT_EQ(await(storage.getTokens(alice)), c.expected) << c.name;
    }
    await(store->remove(key));
}

TEST_P(ChainStorage, QuickChangesOfOneUserAreNotLost)
{
    quelt::EthereumStorage storage(store);
    auto first = storage.addTokens(alice, {"0xa"});
    auto second = storage.addTokens(alice, {"0xb"});
    auto third = storage.removeTokens(alice, {"0xa"});
    auto fourth = storage.addTokens(alice, {"0xc"});
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    await(std::move(fourth));
    EXPECT_EQ(await(storage.getTokens(alice)), (QStringList{"0xb", "0xc"}));
    await(storage.clean(alice));
}

TEST_P(ChainStorage, CleanRemovesOneUsersEntriesOnly)
{
    quelt::EthereumStorage storage(store);
    const QByteArray address = QByteArray::fromHex("9858effd232b4033e47d90003d41ec34ecaeda94");
    for (const QString &user : {alice, bob}) {
        await(storage.setAddress(user, address));
        await(storage.addTokens(user, {"0xa"}));
    }
    await(storage.clean(alice));
    EXPECT_EQ(await(storage.getAddress(alice)), std::nullopt);
    EXPECT_EQ(await(storage.getTokens(alice)), QStringList());
    EXPECT_EQ(await(store->read(QStringLiteral("ETH_TOKENS_KEY_@alice:example.org"))), std::nullopt);
    EXPECT_EQ(await(storage.getAddress(bob)), address);
    EXPECT_EQ(await(storage.getTokens(bob)), QStringList{"0xa"});
    await(storage.clean(bob));
}

INSTANTIATE_TEST_SUITE_P(Stores, ChainStorage, ::testing::Values("memory", "keychain"));

} // namespace

namespace {

TEST_P(ChainStorage, TronEntriesUseTheirOwnPrefixesAndBase58)
{
    quelt::TronStorage storage(store);
    const QByteArray address = *quelt::chains::TronAddress::parse(u"TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
    await(storage.setAddress(alice, std::nullopt)); // nothing to write, nothing written
    EXPECT_EQ(await(store->read(QStringLiteral("TRON_ADDRESS_KEY_@alice:example.org"))), std::nullopt);
    for (const QString &user : {alice, bob}) {
        await(storage.setAddress(user, address));
        await(storage.addTokens(user, {"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "TXYZ"}));
    }
    EXPECT_EQ(await(store->read(QStringLiteral("TRON_ADDRESS_KEY_@alice:example.org"))),
              QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"));
    EXPECT_EQ(await(storage.getAddress(alice)), address);

    await(storage.addTokens(alice, {"TXYZ"}));
    await(storage.addTokens(alice, {"TXYZ", "TABC"}));
    EXPECT_EQ(await(storage.getTokens(alice)), (QStringList{"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "TXYZ", "TABC"}));
    await(store->write(QStringLiteral("TRON_TOKENS_KEY_@alice:example.org"), QStringLiteral("TXYZ;TABC;TXYZ")));
    await(storage.removeTokens(alice, {"TXYZ"}));
    EXPECT_EQ(await(storage.getTokens(alice)), QStringList{"TABC"});

    await(storage.clean(alice));
    EXPECT_EQ(await(storage.getAddress(alice)), std::nullopt);
    EXPECT_EQ(await(storage.getTokens(alice)), QStringList());
    EXPECT_EQ(await(storage.getAddress(bob)), address);
    EXPECT_EQ(await(storage.getTokens(bob)), (QStringList{"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "TXYZ"}));
    await(storage.clean(bob));
}

} // namespace
