// Bringing the wallet in line with the chat account at sign-in: which
// network becomes current for the homeserver's kind, and the bound address
// becoming the current account when the wallet holds its key, over the
// running wallet layer and the test homeserver's extension.

#include "EverAccountManager.h"
#include "WalletLayerOnHomeserver.h"

#include <CryptoUtil.h>
#include <LogCapture.h>
#include <SeedKeyRepositoryImpl.h>
#include <current/CurrentServices.h>
#include <network/ConnectionsStorageService.h>
#include <network/PresetsConnectionService.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

kestrom::ConnectionData network(const QString &id, const QString &type)
{
    return kestrom::ConnectionData::protoPreset(id, id, QStringLiteral("mainnet"), QStringLiteral("https://node.invalid"),
                                                type, QString(), 0);
}

// The network step alone, over stores in memory.
TEST(EverAccountManagerNetwork, TheHomeserversKindPicksThePresetNetwork)
{
    struct Case {
        const char *name;
        std::optional<QString> type;
        std::optional<QString> current; // nullopt: reading it fails
        QStringList stored;
        QString expectedCurrent; // empty: nothing saved
        QStringList expectedStored;
    };
    const QList<kestrom::ConnectionData> presets{network("ever-main", "ever"), network("venom-main", "venom"),
                                                 network("venom-test", "venom")};
    const std::vector<Case> cases{
        {"venom server", QStringLiteral("venom"), QStringLiteral("ever-main"), {"ever-main"}, "venom-main",
         {"ever-main", "venom-main"}},
        {"already stored", QStringLiteral("venom"), QStringLiteral("ever-main"), {"ever-main", "venom-main"},
         "venom-main", {"ever-main", "venom-main"}},
        {"already current", QStringLiteral("venom"), QStringLiteral("venom-main"), {"venom-main"}, "", {"venom-main"}},
        {"current unreadable", QStringLiteral("ever"), std::nullopt, {"ever-main"}, "ever-main", {"ever-main"}},
        {"no preset of the kind", QStringLiteral("tycho"), QStringLiteral("venom-main"), {"venom-main"}, "default",
         {"venom-main", "default"}},
        {"plain homeserver", std::nullopt, QStringLiteral("venom-main"), {"venom-main"}, "", {"venom-main"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList stored = c.stored;
        QString saved;
        EverAccountManager::Services s;
        s.networkType = [&c] { return c.type; };
        s.presetNetworks = [&presets] { return presets; };
        s.defaultPresetNetwork = [] { return network("default", "ever"); };
        s.currentConnectionId = [&c]() -> QString {
            if (!c.current)
                throw std::runtime_error("unreadable");
            return *c.current;
        };
        s.storedConnections = [&stored] {
            QList<kestrom::ConnectionData> out;
            for (const QString &id : stored)
                out << network(id, QString());
            return out;
        };
        s.addConnection = [&stored](kestrom::ConnectionData data) { stored << data.common().id; };
        s.saveCurrentConnectionId = [&saved](QString id) { saved = id; };
        EverAccountManager manager(s);
        await(manager.setNetworkType());
        EXPECT_EQ(saved, c.expectedCurrent);
        EXPECT_EQ(stored, c.expectedStored);
    }
}

// A failing part ends the alignment early with a log line, never an
// exception (nobody waits for it).
TEST(EverAccountManagerNetwork, AFailureIsLoggedNotThrown)
{
    LogCapture log;
    EverAccountManager::Services s;
    s.clearCurrentAccount = []() -> QCoro::Task<> {
        throw std::runtime_error("the wallet storage is gone");
        co_return;
    };
    bool asked = false;
    s.registeredAddress = [&asked]() -> QCoro::Task<std::optional<QString>> {
        asked = true;
        co_return std::nullopt;
    };
    EverAccountManager manager(s);
    EXPECT_NO_THROW(await(manager.init()));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(log.texts().join(u'\n').contains(QStringLiteral("the wallet storage is gone")));
}

class EverAccountOnTheHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer.bundledPresets = true;
        const QString failed = layer.start(QStringLiteral("signin"));
        if (!failed.isEmpty())
            GTEST_SKIP() << failed.toStdString();
        sources = layer.app.resolveOrNull<EverAccountSources>();
        ASSERT_TRUE(sources);
        connections = layer.walletLocator.resolve<kestrom::ConnectionsStorageService>();
        presets = layer.walletLocator.resolve<kestrom::PresetsConnectionService>();
    }

    // The manager as the signed-in scope makes it, on a homeserver of `kind`.
    void signIn(std::optional<QString> kind)
    {
        EverAccountManager::Services services = sources->services(nullptr);
        services.networkType = [kind] { return kind; };
        EverAccountManager manager(services);
        await(manager.init());
    }

    QString presetOfKind(const QString &kind)
    {
        for (const auto &network : presets->networks())
            if (network.common().networkType == kind)
                return network.common().id;
        return {};
    }

    std::optional<QString> currentAccount()
    {
        QmlTestHelper::waitFor([] { return false; }, 200ms); // lets the lists settle
        const auto &account = layer.provider->currentAccount();
        return account ? std::optional<QString>(account->address().toRaw()) : std::nullopt;
    }

    WalletLayerOnHomeserver layer;
    std::shared_ptr<EverAccountSources> sources;
    std::shared_ptr<kestrom::ConnectionsStorageService> connections;
    std::shared_ptr<kestrom::PresetsConnectionService> presets;
};

// On the Venom server the Venom preset becomes the current network, and the
// address the homeserver binds becomes the current account: first while the
// wallet does not hold its key (no account then), then once it does.
TEST_F(EverAccountOnTheHomeserver, TheVenomServerBringsItsNetworkAndTheBoundAccount)
{
    const QString venom = presetOfKind(QStringLiteral("venom"));
    ASSERT_FALSE(venom.isEmpty()) << "the bundled presets have a Venom network";
    ASSERT_NE(connections->currentConnectionId(), std::optional<QString>(venom));

    // The bound address's key is not in the wallet.
    const QString key = CryptoUtil::getKeyPair(Phrase).publicKey;
    layer.extension.bind(layer.user.userId, QStringLiteral("0:") + QString(64, QLatin1Char('1')));
    signIn(QStringLiteral("venom"));
    EXPECT_EQ(connections->currentConnectionId(), std::optional<QString>(venom));
    EXPECT_FALSE(currentAccount());

    // Now it is, next to another key that is the current one.
    await(layer.hub->seedKeys().addSeed(QStringLiteral("Mine"), QStringLiteral("pw"), Phrase));
    QString address;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        if (const auto found = layer.hub->seedList().findSeedKey(walletcore::PublicKey(key)))
            if (!found->accountList.accounts.empty())
                address = found->accountList.accounts.front().address().toRaw();
        return !address.isEmpty();
    }, 10s));
    await(layer.hub->seedKeys().addSeed(QStringLiteral("Other"), QStringLiteral("pw"),
                                       QStringLiteral("abandon abandon abandon abandon abandon abandon abandon "
                                                      "abandon abandon abandon abandon about").split(u' ')));
    layer.extension.bind(layer.user.userId, address);
    signIn(QStringLiteral("venom"));
    EXPECT_EQ(currentAccount(), std::optional<QString>(address));
    EXPECT_EQ(layer.walletLocator.resolve<kestrom::CurrentKeyService>()->currentKey(),
              std::optional<walletcore::PublicKey>(walletcore::PublicKey(key)));

    // An Everscale homeserver switches to the Everscale preset.
    signIn(QStringLiteral("ever"));
    EXPECT_EQ(connections->currentConnectionId(), std::optional<QString>(presetOfKind(QStringLiteral("ever"))));
}

} // namespace
} // namespace quelt::test
