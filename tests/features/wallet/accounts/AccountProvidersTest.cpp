// The Ethereum and Tron account providers over the real repositories and
// stores, with a scripted Ethereum node, a stand-in Tron repository and a
// stand-in homeserver registry.

#include "AccountFakes.h"
#include "Await.h"
#include "ChainError.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"
#include "WalletToken.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <QCoroTimer>

using namespace quelt;
using chains::EthereumAddress;
using chains::UInt256;
using test::await;

namespace {

const QString User = QStringLiteral("@alice:example.org");
const QStringList TestPhrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                              "abandon abandon about")
                                   .split(u' ');
// What ethers and tronweb derive from the test phrase.
const QString TestEthereumAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString TestTronAddress = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
const QString AssetsBase = QStringLiteral("https://logos.example/blockchains/ethereum/");
const QString Usdt = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");
const QString Crpt = QStringLiteral("0x08389495D7456E1951ddF7c3a1314A4bfb646d8B");
const QString Unlisted = QStringLiteral("0x1111111111111111111111111111111111111111");

QByteArray bytesOf(const QString &address) { return *EthereumAddress::parse(address); }

class EthereumAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = std::make_shared<test::ScriptedNode>();
        secure = std::make_shared<InMemorySecureStorage>();
        storage = std::make_shared<EthereumStorage>(secure);
        registry = std::make_shared<test::FakeRegistry>();
        node->etherBalances.insert(bytesOf(TestEthereumAddress), QStringLiteral("0x16345785d8a0000")); // 0.1 ether
        test::ScriptedNode::Contract usdt{"Tether USD", "USDT", 6, {}, {}, false};
        usdt.balances.insert(bytesOf(TestEthereumAddress), UInt256(1'500'000));
        node->contracts.insert(bytesOf(Usdt), usdt);
        node->contracts.insert(bytesOf(Crpt), {"Crypterium", "CRPT", 18, {}, {}, false});
        node->contracts.insert(bytesOf(Unlisted), {"Local", "LOC", 0, {}, {}, false});
    }

    std::unique_ptr<EthereumAccountProvider> makeProvider()
    {
        return std::make_unique<EthereumAccountProvider>(User, std::make_shared<EthereumRepository>(node), storage,
                                                         registry, AssetsBase);
    }

    QString storedAddress() const { return secure->entries().value(QStringLiteral("ETH_ADDRESS_KEY_") + User); }
    QString storedTokens() const { return secure->entries().value(QStringLiteral("ETH_TOKENS_KEY_") + User); }

    std::shared_ptr<test::ScriptedNode> node;
    std::shared_ptr<InMemorySecureStorage> secure;
    std::shared_ptr<EthereumStorage> storage;
    std::shared_ptr<test::FakeRegistry> registry;
};

TEST_F(EthereumAccount, StoredAddressIsUsedWithoutAskingTheHomeserver)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    await(storage->addTokens(User, {Usdt}));
    registry->registered = QStringLiteral("0x0000000000000000000000000000000000000001");
    auto provider = makeProvider();
    QSignalSpy changed(provider.get(), &ChainAccountProvider::changed);
    await(provider->init());

    EXPECT_EQ(registry->addressReads, 0);
    EXPECT_EQ(provider->address(), TestEthereumAddress);
    EXPECT_EQ(provider->ellipseAddressText(), QStringLiteral("0x9858...da94"));
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.1"));
    ASSERT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokenBalanceText(Usdt), QStringLiteral("1.5"));
    EXPECT_GE(changed.count(), 2);
    // Loading the stored list does not write it again.
    EXPECT_EQ(storedTokens(), Usdt);
}

TEST_F(EthereumAccount, RegisteredAddressCaseRules)
{
    struct Case {
        const char *registered;
        bool accepted;
    } cases[] = {
        {"0x9858effd232b4033e47d90003d41ec34ecaeda94", true}, // all lower case: no checksum to test
        {"0x9858EFFD232B4033E47D90003D41EC34ECAEDA94", true}, // all upper case
        {"0x9858EfFD232B4033E47d90003D41EC34EcaEda94", true}, // valid checksum
        {"0x9858EffD232B4033E47d90003D41EC34EcaEda94", false}, // one letter's case flipped
        {"not an address", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.registered);
        secure = std::make_shared<InMemorySecureStorage>();
        storage = std::make_shared<EthereumStorage>(secure);
        registry->registered = QString::fromLatin1(c.registered);
        auto provider = makeProvider();
        QSignalSpy changed(provider.get(), &ChainAccountProvider::changed);
        await(provider->init());
        EXPECT_GE(changed.count(), 1) << "listeners are told in either case";
        if (c.accepted) {
            EXPECT_EQ(provider->address(), TestEthereumAddress);
            EXPECT_TRUE(provider->loadError().isEmpty());
            EXPECT_EQ(storedAddress(), QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"));
            // The next start reads the stored lower-case text back.
            const int reads = registry->addressReads;
            auto again = makeProvider();
            await(again->init());
            EXPECT_EQ(again->address(), TestEthereumAddress);
            EXPECT_EQ(registry->addressReads, reads);
        } else {
            EXPECT_FALSE(provider->hasAddress());
            EXPECT_FALSE(provider->loadError().isEmpty());
            EXPECT_TRUE(storedAddress().isEmpty());
        }
    }
}

TEST_F(EthereumAccount, NoAccountMeansNoRequestsAndZeroTexts)
{
    registry->failReads = true;
    auto provider = makeProvider();
    await(provider->init());
    await(provider->updateBalance());
    EXPECT_FALSE(provider->hasAddress());
    EXPECT_EQ(node->requests, 0);
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.0"));
    EXPECT_FALSE(provider->ellipseAddress().has_value());
    EXPECT_TRUE(provider->loadError().isEmpty());
}

TEST_F(EthereumAccount, AddDerivesStoresBindsAndReportsARefusedBinding)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        registry->acceptBinding = accepted;
        registry->bound.clear();
        auto provider = makeProvider();
        const bool bound = await(provider->add(TestPhrase));
        EXPECT_EQ(bound, accepted);
        EXPECT_EQ(provider->serverBindingFailed(), !accepted);
        EXPECT_EQ(registry->bound, QList<UserWalletBlockchain>{UserWalletBlockchain::ethereum});
        EXPECT_EQ(provider->address(), TestEthereumAddress);
        EXPECT_EQ(storedAddress(), TestEthereumAddress.toLower());
        EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.1"));
    }
    // An unreachable registry is a refusal too, and the account stays.
    registry->unreachable = true;
    auto provider = makeProvider();
    EXPECT_FALSE(await(provider->add(TestPhrase)));
    EXPECT_TRUE(provider->serverBindingFailed());
    EXPECT_TRUE(provider->hasAddress());
}

TEST_F(EthereumAccount, FollowingAToken)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    auto provider = makeProvider();
    await(provider->init());

    await(provider->addToken(Usdt));
    ASSERT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokens().first().symbol(), QStringLiteral("USDT"));
    EXPECT_EQ(provider->tokenBalanceText(Usdt), QStringLiteral("1.5"));
    EXPECT_EQ(storedTokens(), Usdt);
    EXPECT_EQ(provider->followedChoices().first().iconUrl, AssetsBase + "assets/" + Usdt + "/logo.png");

    // The same contract again, in any case, changes and stores nothing.
    const int before = node->requests;
    await(provider->addToken(Usdt.toLower()));
    await(provider->addToken(Usdt));
    EXPECT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(node->requests, before);
    EXPECT_EQ(storedTokens(), Usdt);

    // Listed without a logo, and not listed at all: no icon.
    await(provider->addToken(Crpt));
    await(provider->addToken(Unlisted));
    ASSERT_EQ(provider->tokens().size(), 3);
    EXPECT_TRUE(provider->tokens().at(1).noIcon());
    EXPECT_TRUE(provider->tokens().at(2).noIcon());
    EXPECT_TRUE(provider->followedChoices().at(1).iconUrl.isEmpty());
    EXPECT_TRUE(provider->followedChoices().at(2).iconUrl.isEmpty());
    // Zero decimals: whole values keep ".0".
    EXPECT_EQ(provider->tokenBalanceText(Unlisted), QStringLiteral("0.0"));
}

TEST_F(EthereumAccount, AFollowedTokenIsStoredEvenWhenItsBalanceCannotBeRead)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    node->contracts[bytesOf(Usdt)].failBalance = true;
    auto provider = makeProvider();
    await(provider->init());
    EXPECT_THROW(await(provider->addToken(Usdt)), chains::ChainError);
    EXPECT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokenBalanceText(Usdt), QStringLiteral("0"));
    EXPECT_EQ(storedTokens(), Usdt);

    // The next start follows it again and reads what it can.
    node->contracts[bytesOf(Usdt)].failBalance = false;
    auto again = makeProvider();
    await(again->init());
    ASSERT_EQ(again->tokens().size(), 1);
    EXPECT_EQ(again->tokenBalanceText(Usdt), QStringLiteral("1.5"));
}

TEST_F(EthereumAccount, RefusedTokensChangeNothing)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    auto provider = makeProvider();
    await(provider->init());
    const QString silent = QStringLiteral("0x2222222222222222222222222222222222222222"); // no contract there
    const QString badChecksum = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831eC7");
    for (const QString &address : {silent, badChecksum, QStringLiteral("0x12"), QString()}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_THROW(await(provider->addToken(address)), chains::ChainError);
    }
    EXPECT_TRUE(provider->tokens().isEmpty());
    EXPECT_TRUE(storedTokens().isEmpty());
}

TEST_F(EthereumAccount, ContractTextsAndAmountsFromUntrustedContracts)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    const QByteArray huge(5000, 'A');
    const QByteArray invalidUtf8("\xff\xfe\x41", 3);
    test::ScriptedNode::Contract odd{"", invalidUtf8, 255, {}, {}, false};
    odd.balances.insert(bytesOf(TestEthereumAddress), ~UInt256(0));
    node->contracts[bytesOf(Unlisted)] = odd;
    test::ScriptedNode::Contract big{huge, "BIG", 18, {}, {}, false};
    big.balances.insert(bytesOf(TestEthereumAddress), ~UInt256(0));
    node->contracts[bytesOf(Crpt)] = big;

    auto provider = makeProvider();
    await(provider->init());
    await(provider->addToken(Unlisted));
    await(provider->addToken(Crpt));
    ASSERT_EQ(provider->tokens().size(), 2);
    EXPECT_TRUE(provider->tokens().at(0).name().isEmpty());
    EXPECT_TRUE(provider->tokens().at(0).symbol().endsWith(u'A'));
    EXPECT_EQ(provider->tokenBalanceText(Unlisted), QStringLiteral("1.157920892373162e-178"));
    EXPECT_EQ(provider->tokens().at(1).name().size(), 100);
    // 2^256 - 1 at 18 decimals.
    EXPECT_EQ(provider->tokenBalanceText(Crpt), QStringLiteral("1.157920892373162e+59"));
    // Decimals beyond what the ABI type holds are refused.
    const QString wide = QStringLiteral("0x3333333333333333333333333333333333333333");
    node->contracts.insert(bytesOf(wide), {"Wide", "WIDE", UInt256(1) << 200, {}, {}, false});
    EXPECT_THROW(await(provider->addToken(wide)), chains::ChainError);
    EXPECT_EQ(provider->tokens().size(), 2);
    // A node reporting an ether balance beyond 256 bits is refused.
    node->etherBalances.insert(bytesOf(TestEthereumAddress), QStringLiteral("0x1") + QString(64, u'0'));
    EXPECT_THROW(await(provider->fetchBalance()), chains::ChainError);
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.1"));
}

TEST_F(EthereumAccount, DroppingTokens)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    auto provider = makeProvider();
    await(provider->init());
    await(provider->addToken(Usdt));
    await(provider->addToken(Crpt));
    QSignalSpy changed(provider.get(), &ChainAccountProvider::changed);

    await(provider->removeTokens({Usdt.toLower()}));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokens().first().address(), Crpt);
    EXPECT_FALSE(provider->tokensBalance().contains(Usdt));
    EXPECT_EQ(storedTokens(), Crpt);

    // Not followed: the stored list stays and listeners still hear of it.
    await(provider->removeTokens({Unlisted}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(storedTokens(), Crpt);
}

TEST_F(EthereumAccount, RemoveClearsLocallyEvenWhenTheServerIsUnreachable)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    await(storage->addTokens(User, {Usdt}));
    auto provider = makeProvider();
    await(provider->init());
    registry->unreachable = true;
    QSignalSpy changed(provider.get(), &ChainAccountProvider::changed);
    await(provider->remove());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(provider->hasAddress());
    EXPECT_TRUE(provider->tokens().isEmpty());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.0"));
    EXPECT_TRUE(secure->entries().isEmpty());
}

// A store that answers the address read only after a while, so that the
// provider can go away meanwhile.
class SlowStorage final : public IEthereumStorage {
public:
    explicit SlowStorage(std::shared_ptr<IEthereumStorage> inner) : m_inner(std::move(inner)) {}
    int tokenReads = 0;
    QCoro::Task<std::optional<QByteArray>> getAddress(QString user) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        co_return co_await m_inner->getAddress(user);
    }
    QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) override
    {
        co_await m_inner->setAddress(user, address);
    }
    QCoro::Task<QStringList> getTokens(QString user) override
    {
        ++tokenReads;
        co_return co_await m_inner->getTokens(user);
    }
    QCoro::Task<> addTokens(QString user, QStringList tokens) override { co_await m_inner->addTokens(user, tokens); }
    QCoro::Task<> removeTokens(QString user, QStringList tokens) override
    {
        co_await m_inner->removeTokens(user, tokens);
    }
    QCoro::Task<> clean(QString user) override { co_await m_inner->clean(user); }

private:
    std::shared_ptr<IEthereumStorage> m_inner;
};

TEST_F(EthereumAccount, ALateAnswerAfterTheProviderIsGoneChangesNothing)
{
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    auto slow = std::make_shared<SlowStorage>(storage);
    auto provider = std::make_unique<EthereumAccountProvider>(User, std::make_shared<EthereumRepository>(node), slow,
                                                              registry, AssetsBase);
    auto running = provider->init();
    provider.reset();
    await(std::move(running));
    // Nothing after the address read ran: no balance request, no token list read.
    EXPECT_EQ(node->requests, 0);
    EXPECT_EQ(slow->tokenReads, 0);
}

class TronAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        repository = std::make_shared<test::FakeTronRepository>();
        secure = std::make_shared<InMemorySecureStorage>();
        storage = std::make_shared<TronStorage>(secure);
        registry = std::make_shared<test::FakeRegistry>();
        repository->accounts.insert(TestTronAddress, QJsonObject{{"balance", 1500000}});
        repository->details.insert(UsdtTron, TronToken{UsdtTron, "Tether USD", "USDT", 6, std::nullopt});
        repository->tokenBalances.insert(UsdtTron, UInt256(1));
    }

    std::unique_ptr<TronAccountProvider> makeProvider()
    {
        return std::make_unique<TronAccountProvider>(User, repository, storage, registry,
                                                     QStringLiteral("https://logos.example/"),
                                                     QStringLiteral("https://static.example/production/logo/trx.png"));
    }

    QString storedTokens() const { return secure->entries().value(QStringLiteral("TRON_TOKENS_KEY_") + User); }

    const QString UsdtTron = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
    std::shared_ptr<test::FakeTronRepository> repository;
    std::shared_ptr<InMemorySecureStorage> secure;
    std::shared_ptr<TronStorage> storage;
    std::shared_ptr<test::FakeRegistry> registry;
};

TEST_F(TronAccount, LoadsFromTheStoreOrTheRegistry)
{
    struct Case {
        bool stored;
        std::optional<QString> registered;
        bool expected;
    } cases[] = {
        {true, QStringLiteral("TNUC9Qb1rRpS5CbWLmNMxXBjyFoydXjWFR"), true},
        {false, QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"), true},
        {false, QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdh"), false}, // broken checksum
        {false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.registered.value_or("none").toStdString());
        secure = std::make_shared<InMemorySecureStorage>();
        storage = std::make_shared<TronStorage>(secure);
        registry->addressReads = 0;
        registry->registered = c.registered;
        if (c.stored)
            await(storage->setAddress(User, chains::TronAddress::parse(TestTronAddress)));
        auto provider = makeProvider();
        await(provider->load());
        EXPECT_EQ(registry->addressReads, c.stored ? 0 : 1);
        EXPECT_EQ(provider->hasAddress(), c.expected);
        EXPECT_TRUE(provider->loadError().isEmpty());
        if (c.expected) {
            EXPECT_EQ(provider->addressStr(), TestTronAddress);
            EXPECT_EQ(provider->balanceStr(), QStringLiteral("1.5"));
            EXPECT_EQ(secure->entries().value(QStringLiteral("TRON_ADDRESS_KEY_") + User), TestTronAddress);
        } else {
            EXPECT_EQ(provider->balanceStr(), QStringLiteral("0"));
        }
    }
}

TEST_F(TronAccount, BalanceReadsKeepTheOldValueOnFailure)
{
    await(storage->setAddress(User, chains::TronAddress::parse(TestTronAddress)));
    auto provider = makeProvider();
    await(provider->load());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1.5"));
    repository->accountFails = true;
    await(provider->updateBalance());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1.5"));
    repository->accountFails = false;
    repository->accounts.remove(TestTronAddress);
    await(provider->updateBalance());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1.5"));
    repository->accounts.insert(TestTronAddress, QJsonObject{{"balance", 1}});
    await(provider->updateBalance());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("0.000001"));
}

TEST_F(TronAccount, FollowingAndDroppingTokens)
{
    await(storage->setAddress(User, chains::TronAddress::parse(TestTronAddress)));
    auto provider = makeProvider();
    await(provider->load());
    EXPECT_TRUE(await(provider->addToken(UsdtTron)));
    ASSERT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokenBalanceText(UsdtTron), QStringLiteral("0.000001"));
    EXPECT_EQ(provider->followedChoices().first().iconUrl,
              QStringLiteral("https://logos.example/blockchains/tron/assets/") + UsdtTron + "/logo.png");
    EXPECT_EQ(storedTokens(), UsdtTron);

    // A contract that does not describe itself is not followed; a malformed
    // address fails before anything is asked.
    const int before = repository->requests;
    EXPECT_FALSE(await(provider->addToken(QStringLiteral("TNUC9Qb1rRpS5CbWLmNMxXBjyFoydXjWFR"))));
    EXPECT_THROW(await(provider->addToken(QStringLiteral("T123"))), chains::ChainError);
    EXPECT_EQ(repository->requests, before + 1);
    EXPECT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(storedTokens(), UsdtTron);

    // The next start follows the stored list.
    auto again = makeProvider();
    await(again->load());
    ASSERT_EQ(again->tokens().size(), 1);
    EXPECT_EQ(again->tokens().first().symbol, QStringLiteral("USDT"));

    await(provider->removeTokens({UsdtTron}));
    EXPECT_TRUE(provider->tokens().isEmpty());
    EXPECT_FALSE(provider->tokensBalance().contains(UsdtTron));
    EXPECT_TRUE(storedTokens().isEmpty());
}

TEST_F(TronAccount, AddDerivesTheTestAddressAndReportsARefusedBinding)
{
    registry->acceptBinding = false;
    auto provider = makeProvider();
    EXPECT_FALSE(await(provider->add(TestPhrase)));
    EXPECT_TRUE(provider->serverBindingFailed());
    EXPECT_EQ(provider->addressStr(), TestTronAddress);
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1.5"));

    registry->unreachable = true;
    await(provider->remove());
    EXPECT_FALSE(provider->hasAddress());
    EXPECT_TRUE(secure->entries().isEmpty());
}

TEST_F(EthereumAccount, CrossChainEntriesOfAnAccount)
{
    auto provider = makeProvider();
    EXPECT_TRUE(walletTokensOf(*provider).isEmpty()) << "no account, no entries";
    await(storage->setAddress(User, bytesOf(TestEthereumAddress)));
    await(provider->init());
    await(provider->addToken(Usdt));
    await(provider->addToken(Crpt));
    const QList<WalletToken> entries = walletTokensOf(*provider);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).id(), QStringLiteral("UserWalletBlockchain.ethereum-ETH"));
    EXPECT_EQ(entries.at(0).symbol, QStringLiteral("ETH"));
    EXPECT_EQ(entries.at(0).balanceText, QStringLiteral("0.1"));
    EXPECT_EQ(entries.at(0).iconUrl, AssetsBase + "info/logo.png");
    EXPECT_EQ(entries.at(1).id(), QStringLiteral("UserWalletBlockchain.ethereum-") + Usdt);
    EXPECT_EQ(entries.at(1).decimals, 6);
    EXPECT_EQ(entries.at(1).balance, UInt256(1'500'000));
    EXPECT_EQ(entries.at(1).balanceText, QStringLiteral("1.5"));
    EXPECT_FALSE(entries.at(1).localIcon());
    // No logo: no icon at all, so the view shows the symbol.
    EXPECT_FALSE(entries.at(2).iconUrl.has_value());
    EXPECT_FALSE(entries.at(2).localIcon());
}

} // namespace
