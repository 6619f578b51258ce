// The published TON Connect SDK as the dApp, in Node, over the loopback
// bridge: it makes the connect link, and reads our connect event or our
// refusal as any dApp would.
#include "AppLinks.h"
#include "LoopbackTonConnectBridge.h"
#include "TonConnectConnect.h"
#include "TonConnectFixtures.h"
#include "TonConnectHttpBridge.h"
#include "IEncryptedKeyValueStore.h"
#include "storage/TonConnectStorageService.h"

#include "Await.h"
#include "JsonContainer.h"

#include <FakeClock.h>
#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using quelt::test::await;
using test::rawAddress;
using test::waitUntil;

const QString kWalletKey = QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca");

// The SDK's process; its output lines read as they come, on the event loop
// the bridge also runs on.
class SdkDapp {
public:
    SdkDapp(const QString &bridge, const QString &manifest)
    {
        m_process.setWorkingDirectory(QStringLiteral(QUELT_TONCONNECT_PEER_DIR));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.push_back(QJsonDocument::fromJson(m_process.readLine()).object());
        });
        m_process.start(QStringLiteral("node"), {QStringLiteral(QUELT_TONCONNECT_PEER_DIR "/sdk_dapp.mjs"), bridge, manifest});
    }
    ~SdkDapp()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }
    // The first line carrying `key`, waiting for it.
    std::optional<QJsonValue> next(const QString &key)
    {
        const auto found = [&]() -> std::optional<QJsonValue> {
            for (const QJsonObject &line : m_lines) {
                if (line.contains(key))
                    return line.value(key);
            }
            return std::nullopt;
        };
        if (!waitUntil([&] { return found().has_value() || m_process.state() == QProcess::NotRunning; }, 60'000))
            return std::nullopt;
        return found();
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    void send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    QProcess m_process;
    std::vector<QJsonObject> m_lines;
};

struct SdkFixture {
    QTemporaryDir folder;
    MemoryKeyValueStore encrypted;
    json::JsonContainerStore containers{folder.path()};
    TonConnectStorageService store{containers, encrypted};
    test::FakeTonConnectWallet wallet;
    TonConnectService service{store, wallet};
    ManualAppLifecycleService lifecycle;
    quelt::test::LoopbackTonConnectBridge bridgeServer;
    QHttpServer manifests;
    quint16 manifestPort = 0;
    matrix::QtHttpTransport http;
    FakeClock clock;
    WalletHttpClient client{http, clock};
    TonConnectHttpBridge bridge{{service, lifecycle, store, client, clock, TonConnectBridgeSettings{bridgeServer.endpoint()}}};
    TonConnectConnector connector{{store, bridge, client, QStringLiteral("Quelt"), QStringLiteral("1.2.3")}};
    ConnectAccount account = *connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, kWalletKey,
                                               QStringLiteral("walletV4R2"), 0);

    SdkFixture()
    {
        manifests.route(QStringLiteral("/manifest.json"), [] {
            return QHttpServerResponse(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://dapp.example")},
                                                   {QStringLiteral("name"), QStringLiteral("SDK dApp")},
                                                   {QStringLiteral("iconUrl"), QStringLiteral("https://dapp.example/i.png")}});
        });
        manifestPort = manifests.listen(QHostAddress::LocalHost, 0);
    }
    QString manifestUrl() const { return QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(manifestPort); }

    // The link the SDK made, read as the program reads links.
    std::optional<ConnectPrompt> promptFor(SdkDapp &dapp)
    {
        const auto link = dapp.next(QStringLiteral("link"));
        EXPECT_TRUE(link) << dapp.errors().toStdString();
        if (!link)
            return std::nullopt;
        const auto items = readAppLink(QUrl(link->toString()), AppLinksSettings{});
        EXPECT_EQ(items.size(), 1u) << link->toString().toStdString();
        if (items.size() != 1 || !std::holds_alternative<TonConnectAppLinksData>(items.front()))
            return std::nullopt;
        const ConnectPreparation prepared =
            await(connector.prepare(std::get<TonConnectAppLinksData>(items.front()).query));
        if (const auto *prompt = std::get_if<ConnectPrompt>(&prepared))
            return *prompt;
        ADD_FAILURE() << "no prompt: " << int(std::get<ConnectLinkFailure>(prepared));
        return std::nullopt;
    }
};

TEST(TonConnectSdkTest, TheSdkReportsConnectedWithOurAddressNetworkAndKeyAndWithoutAProof)
{
    SdkFixture f;
    SdkDapp dapp(f.bridgeServer.endpoint(), f.manifestUrl());
    const auto prompt = f.promptFor(dapp);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->manifest.name, QStringLiteral("SDK dApp"));
    EXPECT_TRUE(prompt->request.proofAsked);
    await(f.connector.approve(*prompt, f.account));

    const auto status = dapp.next(QStringLiteral("status"));
    ASSERT_TRUE(status) << dapp.errors().toStdString();
    const QJsonObject account = status->toObject().value(QStringLiteral("account")).toObject();
    EXPECT_EQ(account.value(QStringLiteral("address")).toString(), rawAddress('a'));
    EXPECT_EQ(account.value(QStringLiteral("chain")).toString(), QStringLiteral("-239"));
    EXPECT_EQ(account.value(QStringLiteral("publicKey")).toString(), kWalletKey);
    EXPECT_EQ(account.value(QStringLiteral("walletStateInit")).toString(), f.account.stateInit);
    const QJsonObject device = status->toObject().value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("appName")).toString(), QStringLiteral("Quelt"));
    EXPECT_EQ(device.value(QStringLiteral("maxProtocolVersion")).toInt(), 2);
    const QJsonObject items = status->toObject().value(QStringLiteral("items")).toObject();
    EXPECT_FALSE(items.contains(QStringLiteral("tonProof")) && items.value(QStringLiteral("tonProof")).toObject().contains(QStringLiteral("proof")))
        << "no proof is ever signed";
}

TEST(TonConnectSdkTest, RejectReachesTheSdkAsTheUsersRefusal)
{
    SdkFixture f;
    SdkDapp dapp(f.bridgeServer.endpoint(), f.manifestUrl());
    const auto prompt = f.promptFor(dapp);
    ASSERT_TRUE(prompt);
    await(f.connector.reject(*prompt));
    const auto error = dapp.next(QStringLiteral("statusError"));
    ASSERT_TRUE(error) << dapp.errors().toStdString();
    EXPECT_EQ(error->toObject().value(QStringLiteral("name")).toString(), QStringLiteral("UserRejectsError"));
}

} // namespace
} // namespace quelt::kestrom::tonconnect
