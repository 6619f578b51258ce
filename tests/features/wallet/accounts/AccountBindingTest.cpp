// Adding and removing accounts through the real client of the homeserver's
// wallet registry, against the loopback blockchain extension: the binding
// goes out with a proof ethers attributes to the derived address, and a
// refused binding reaches the caller.

#include "AccountFakes.h"
#include "Await.h"
#include "EthereumAccountProvider.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "EverFakeServer.h"
#include "FakeClock.h"
#include "FakeHomeserverSession.h"
#include "InMemorySecureStorage.h"
#include "NodePeer.h"
#include "HttpTransport.h"
#include "SynapseEverRepository.h"
#include "TronAccountProvider.h"
#include "TronStorage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace quelt;
using test::await;
using test::EverFakeResponse;

namespace {

const QStringList TestPhrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                              "abandon abandon about")
                                   .split(u' ');
const QString User = QStringLiteral("@alice:example.org");

class AccountBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        session.set(server.baseUrl(), QStringLiteral("syt_secret_token"));
        registry = std::make_shared<SynapseEverRepository>(session, transport, clock);
        secure = std::make_shared<InMemorySecureStorage>();
    }

    std::unique_ptr<EthereumAccountProvider> ethereum()
    {
        // No node: balance reads fail and are only logged.
        auto node = std::make_shared<test::ScriptedNode>();
        node->down = true;
        return std::make_unique<EthereumAccountProvider>(User, std::make_shared<EthereumRepository>(node),
                                                         std::make_shared<EthereumStorage>(secure), registry,
                                                         QStringLiteral("https://logos.invalid/"));
    }

    std::unique_ptr<TronAccountProvider> tron()
    {
        return std::make_unique<TronAccountProvider>(User, std::make_shared<test::FakeTronRepository>(),
                                                     std::make_shared<TronStorage>(secure), registry,
                                                     QStringLiteral("https://logos.invalid/"),
                                                     QStringLiteral("https://static.invalid/trx.png"));
    }

    QList<test::EverFakeRequest> bindings()
    {
        QList<test::EverFakeRequest> out;
        for (const auto &request : server.fake().requestLog())
            if (request.path.endsWith(QLatin1String("_ever/user-wallet")))
                out.append(request);
        return out;
    }

    test::EverFakeServer server;
    test::FakeHomeserverSession session;
    matrix::QtHttpTransport transport;
    FakeClock clock;
    std::shared_ptr<SynapseEverRepository> registry;
    std::shared_ptr<InMemorySecureStorage> secure;
};

TEST_F(AccountBinding, EthereumBindingCarriesAProofOfTheDerivedAddress)
{
    server.fake().script("POST", QStringLiteral("_ever/user-wallet"), EverFakeResponse::json(QJsonObject{}));
    auto provider = ethereum();
    EXPECT_TRUE(await(provider->add(TestPhrase)));
    EXPECT_FALSE(provider->serverBindingFailed());
    const auto sent = bindings();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, QByteArray("POST"));
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("blockchain")), QStringLiteral("ethereum"));
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    const QJsonObject checked = test::runNodeScript(
        QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/verify-proof.js"),
        {body.value("data").toString(), body.value("signature").toString()});
    EXPECT_EQ(checked.value("signer").toString(), provider->addressText()) << checked.value("error").toString().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(checked.value("payload").toString().toUtf8()).object().value("address").toString(),
              provider->addressText());
}

TEST_F(AccountBinding, ARefusedBindingIsReportedAndTheAccountStaysOnThisDevice)
{
    struct Case {
        int status;
        bool bound;
    } cases[] = {{200, true}, {403, false}, {500, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        server.fake().clearScripts();
        server.fake().clearRequestLog();
        server.fake().script("POST", QStringLiteral("_ever/user-wallet"),
                             c.status == 200 ? EverFakeResponse::json(QJsonObject{}) : EverFakeResponse::error(c.status));
        auto eth = ethereum();
        EXPECT_EQ(await(eth->add(TestPhrase)), c.bound);
        EXPECT_EQ(eth->serverBindingFailed(), !c.bound);
        EXPECT_TRUE(eth->hasAddress());
        auto trx = tron();
        EXPECT_EQ(await(trx->add(TestPhrase)), c.bound);
        EXPECT_EQ(trx->serverBindingFailed(), !c.bound);
        EXPECT_EQ(trx->addressText(), QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"));
        const auto sent = bindings();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent.at(1).queryValue(QStringLiteral("blockchain")), QStringLiteral("tron"));
        const QByteArray payload = QByteArray::fromBase64(
            QJsonDocument::fromJson(sent.at(1).body).object().value("data").toString().toLatin1());
        EXPECT_EQ(QJsonDocument::fromJson(payload).object().value("address").toString(), trx->addressText());
    }
}

TEST_F(AccountBinding, RemoveUnbindsOnTheServerAndClearsLocallyWhenItCannot)
{
    server.fake().script("POST", QStringLiteral("_ever/user-wallet"), EverFakeResponse::json(QJsonObject{}));
    server.fake().script("DELETE", QStringLiteral("_ever/user-wallet"), EverFakeResponse::error(502));
    auto provider = ethereum();
    await(provider->add(TestPhrase));
    await(provider->remove());
    EXPECT_FALSE(provider->hasAddress());
    EXPECT_TRUE(secure->entries().isEmpty());
    const auto sent = bindings();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(1).method, QByteArray("DELETE"));
    EXPECT_EQ(sent.at(1).queryValue(QStringLiteral("blockchain")), QStringLiteral("ethereum"));
}

} // namespace
