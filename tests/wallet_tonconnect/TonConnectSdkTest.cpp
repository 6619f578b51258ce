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

#include <Boc.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/Messages.h>
#include <abi/TonWallet.h>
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

// Here the wallet's side of TON Connect runs end to end against the SDK in a Node process. The
// bridge and the process's output are served by this thread's event loop, so a test has to wait
// through `next` or `await` for anything to move. A test starts the dApp, turns its link into a
// prompt, approves or rejects it, and reads the line the SDK's process prints in return; a
// transaction is sent only after the connected status. The key below is the public key the account
// reports, the fake wallet returns and the transfer is built with.
const QString kWalletKey = QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca");

// The SDK's process; its output lines read as they come, on the event loop
// the bridge also runs on.
class SdkDapp {
public:
    SdkDapp(const QString &bridge, const QString &manifest)
    {
        m_process.setWorkingDirectory(QStringLiteral(QUELT_TONCONNECT_PEER_DIR));
        // The reader is connected before the process starts, so no output can arrive unheard.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            // One signal may bring several lines or only part of one. An unfinished line stays in
            // the process's buffer until a later signal completes it.
            while (m_process.canReadLine())
                m_lines.push_back(QJsonDocument::fromJson(m_process.readLine()).object());
        });
        m_process.start(QStringLiteral("node"), {QStringLiteral(QUELT_TONCONNECT_PEER_DIR "/sdk_dapp.mjs"), bridge, manifest});
    }
    // The process is ended here, while `m_lines` still exists. Members are destroyed in reverse
    // order, so `m_lines` goes before `m_process`, and output read during the waits is still
    // appended to it.
    ~SdkDapp()
    {
        m_process.closeWriteChannel();
        // Closing the input gives the script the chance to end by itself. One that still runs
        // after ten seconds is killed, and the wait below then collects it.
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }
    // The first line carrying `key`, waiting for it.
    // A line carrying `failure` ends the wait without a value.
    std::optional<QJsonValue> next(const QString &key, const QString &failure = {})
    {
        // Lines are kept and not consumed, so a line that came before the call counts, and asking
        // again for the same key gives the same first line. Only the member's presence matters: a
        // value of null or false is still found.
        const auto lineWith = [&](const QString &name) -> std::optional<QJsonValue> {
            for (const QJsonObject &line : m_lines) {
                if (line.contains(name))
                    return line.value(name);
            }
            return std::nullopt;
        };
        // A process that has ended prints nothing more, so that stops the wait too. The search
        // after it decides the result, which is empty after a failure line, an early exit or 60
        // seconds without the key.
        waitUntil([&] {
            return lineWith(key) || (!failure.isEmpty() && lineWith(failure))
                   || m_process.state() == QProcess::NotRunning;
        }, 60'000);
        return lineWith(key);
    }
    // Standard error and every line read, for a failure's message.
    QString errors()
    {
        // Reading standard error empties its buffer, so a second call returns only what was
        // written since the first, while the lines are repeated in full.
        QString out = QString::fromUtf8(m_process.readAllStandardError());
        for (const QJsonObject &line : m_lines)
            out += QLatin1Char('\n') + QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
        return out;
    }
    void send(const QJsonObject &command)
    {
        // Compact JSON contains no raw line break, so the added newline marks exactly one command.
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    QProcess m_process;
    std::vector<QJsonObject> m_lines;
};

// The wallet's side, assembled from real services around a fake wallet and local servers. Members
// are initialised in the order they are declared and many take earlier ones: `containers` needs
// the folder's path, `service` the store and the wallet, `bridge` the server's endpoint, and
// `connector` the bridge. Moving a line up could hand out an object that is not built yet.
// Destruction runs the other way, so users go before what they use.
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
    // The address is chosen freely and not derived from the key, which is enough for the
    // connection tests. The transaction test replaces it with the derived one.
    ConnectAccount account = *connectAccountOf(Address(rawAddress('a')), TonNetwork::mainnet, kWalletKey,
                                               QStringLiteral("walletV4R2"), 0);

    SdkFixture()
    {
        manifests.route(QStringLiteral("/manifest.json"), [] {
            return QHttpServerResponse(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://dapp.example")},
                                                   {QStringLiteral("name"), QStringLiteral("SDK dApp")},
                                                   {QStringLiteral("iconUrl"), QStringLiteral("https://dapp.example/i.png")}});
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The chosen
        // number is kept because manifestUrl needs it, and the dApp gets that address when it
        // starts.
        manifestPort = manifests.listen(QHostAddress::LocalHost, 0);
    }
    QString manifestUrl() const { return QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(manifestPort); }

    // The link the SDK made, read as the program reads links.
    std::optional<ConnectPrompt> promptFor(SdkDapp &dapp)
    {
        const auto link = dapp.next(QStringLiteral("link"));
        // gtest's ASSERT macros return without a value and cannot be used in this function, so it
        // records the failure and returns nullopt, which the caller then asserts on.
        EXPECT_TRUE(link) << dapp.errors().toStdString();
        if (!link)
            return std::nullopt;
        const auto items = readAppLink(QUrl(link->toString()), AppLinksSettings{});
        EXPECT_EQ(items.size(), 1u) << link->toString().toStdString();
        // The size is checked first because front() on an empty list is undefined. A link that
        // gives several items or another kind of item is no connect request.
        if (items.size() != 1 || !std::holds_alternative<TonConnectAppLinksData>(items.front()))
            return std::nullopt;
        // The prompt already carries the dApp's manifest, which the fixture's own server hands out
        // on this event loop, so the result has to be awaited.
        const ConnectPreparation prepared =
            await(connector.prepare(std::get<TonConnectAppLinksData>(items.front()).query));
        if (const auto *prompt = std::get_if<ConnectPrompt>(&prepared))
            return *prompt;
        // Whatever is not a prompt is a ConnectLinkFailure, printed as its enum number.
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
    // The dApp does ask for a proof, which is what gives the last check of this test its meaning.
    EXPECT_TRUE(prompt->request.proofAsked);
    await(f.connector.approve(*prompt, f.account));

    const auto status = dapp.next(QStringLiteral("status"));
    ASSERT_TRUE(status) << dapp.errors().toStdString();
    const QJsonObject account = status->toObject().value(QStringLiteral("account")).toObject();
    EXPECT_EQ(account.value(QStringLiteral("address")).toString(), rawAddress('a'));
    EXPECT_EQ(account.value(QStringLiteral("chain")).toString(), QStringLiteral("-239"));
    EXPECT_EQ(account.value(QStringLiteral("publicKey")).toString(), kWalletKey);
    // The state init must reach the dApp unchanged, so it is compared with the text held by the
    // account that approved.
    EXPECT_EQ(account.value(QStringLiteral("walletStateInit")).toString(), f.account.stateInit);
    const QJsonObject device = status->toObject().value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("appName")).toString(), QStringLiteral("Quelt"));
    EXPECT_EQ(device.value(QStringLiteral("maxProtocolVersion")).toInt(), 2);
    const QJsonObject items = status->toObject().value(QStringLiteral("items")).toObject();
    // A `tonProof` entry alone is allowed. The test fails only if it holds a `proof` member.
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
    // A refusal arrives under a key of its own and not as a status. The error's name is what a
    // dApp can use to tell the user's "no" from a technical failure.
    const auto error = dapp.next(QStringLiteral("statusError"));
    ASSERT_TRUE(error) << dapp.errors().toStdString();
    EXPECT_EQ(error->toObject().value(QStringLiteral("name")).toString(), QStringLiteral("UserRejectsError"));
}

// A first transfer of the v4 wallet of the test phrase, as the wallet builds
// one: every message with mode 3, the state init attached.
SignedMessage signTransfer(const TransactionPayload &payload)
{
    using walletcore::abi::TonWallet;
    // The seed signs, while the public key goes into the state init, so the two must be one pair
    // or the contract could not verify the signature.
    const QByteArray seed = QByteArray::fromHex("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
    const QByteArray key = QByteArray::fromHex(kWalletKey.toLatin1());
    walletcore::abi::PublicKeyBytes publicKey{};
    std::copy(key.begin(), key.end(), publicKey.begin());
    std::vector<std::pair<std::uint8_t, walletcore::CellRef>> messages;
    for (const TransactionPayloadMessage &message : payload.messages) {
        walletcore::abi::InternalMessageParams params;
        // The amount goes from decimal text straight to a BigInt, so a large value is not rounded
        // by a double on the way.
        params.amount = walletcore::BigInt::fromDecimal(message.amount.toStdString());
        params.destination = message.address.toRaw().toStdString();
        if (message.payload)
            params.body = walletcore::Boc::fromBase64(message.payload->toStdString());
        // In TON's send modes 3 is 1 + 2: fees are paid apart from the amount, and an error while
        // sending this message is ignored.
        messages.emplace_back(std::uint8_t(3), walletcore::abi::buildInternalMessage(params));
    }
    const auto kind = TonWallet::Kind::V4R2;
    // The message list must be complete before this call, since the body's hash is what gets
    // signed. Both zeros fit a first transfer: workchain 0 for the wallet id and sequence number
    // 0.
    const walletcore::CellRef body = TonWallet::transferBody(kind, TonWallet::defaultWalletId(kind, 0),
                                                            TonWallet::kFirstTransferValidUntil, 0, messages);
    const auto &hash = body->hash();
    // The signature covers the hash of the body cell and not its serialised bytes, so the message
    // can be packed in another way without breaking it.
    const QByteArray signature =
        crypto::Ed25519::sign(seed, QByteArrayView(reinterpret_cast<const char *>(hash.data()), qsizetype(hash.size())));
    const std::vector<std::uint8_t> bytes(signature.begin(), signature.end());
    // The final `true` adds the state init, which the test reads back as `deploys`.
    const walletcore::CellRef external =
        TonWallet::externalMessage(kind, publicKey, 0, TonWallet::signedBody(kind, body, bytes), true);
    SignedMessage signedMessage;
    signedMessage.boc = walletcore::Boc::toBase64(external);
    return signedMessage;
}

TEST(TonConnectSdkTest, TheSdksTransactionOfTwoMessagesComesBackAsABocItsLibraryReads)
{
    SdkFixture f;
    // The address follows from the wallet kind, the key and workchain 0. The transfer's external
    // message is addressed to it, so the account has to use this one and not the fixture's
    // default.
    const QString address = QString::fromStdString(
        walletcore::abi::TonWallet::address(walletcore::abi::TonWallet::Kind::V4R2,
                                            [] {
                                                walletcore::abi::PublicKeyBytes k{};
                                                const QByteArray b = QByteArray::fromHex(kWalletKey.toLatin1());
                                                std::copy(b.begin(), b.end(), k.begin());
                                                return k;
                                            }(),
                                            0)
            .toRaw());
    f.account.address = Address(address);
    // The fake wallet looks keys up by raw address. Without this entry it would know no key for
    // the account, and the dApp's request could not be matched to one.
    f.wallet.keys[address] = PublicKey(kWalletKey);
    std::vector<TransactionPayload> shown;
    // The subscription is made before the dApp starts, so a request cannot arrive with nobody to
    // answer it.
    f.service.uiEvents().subscribe(&f.service, [&shown](const std::optional<TonConnectUiEvent> &event) {
        // The screens' part: the user approves with the password.
        if (const auto *transaction = event ? std::get_if<TonConnectSendTransactionUiEvent>(&*event) : nullptr) {
            shown.push_back(transaction->payload);
            // The copy completes the same pending request as the event's own completer, and the
            // dApp gets its result through it.
            auto completer = transaction->completer;
            completer.complete(signTransfer(transaction->payload));
        }
    });
    SdkDapp dapp(f.bridgeServer.endpoint(), f.manifestUrl());
    const auto prompt = f.promptFor(dapp);
    ASSERT_TRUE(prompt);
    await(f.connector.approve(*prompt, f.account));
    ASSERT_TRUE(dapp.next(QStringLiteral("status"))) << dapp.errors().toStdString();

    // The expiry is counted from the wallet's fixed time, 1,700,000,000 + 300 = 1,700,000,300, so
    // for the wallet the request has five minutes left no matter when the test runs.
    const QJsonObject tx{
        {QStringLiteral("validUntil"), double(f.wallet.time.toSecsSinceEpoch() + 300)},
        {QStringLiteral("network"), QStringLiteral("-239")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("address"), test::userFriendly(rawAddress('b'))},
                                {QStringLiteral("amount"), QStringLiteral("5000000")}},
                    QJsonObject{{QStringLiteral("address"), test::userFriendly(rawAddress('c'))},
                                {QStringLiteral("amount"), QStringLiteral("7")}}}}};
    dapp.send({{QStringLiteral("op"), QStringLiteral("send")}, {QStringLiteral("tx"), tx}});
    // A refused transaction leaves the process running, so without the second key the wait would
    // last the full 60 seconds before the test failed.
    const auto sent = dapp.next(QStringLiteral("sent"), QStringLiteral("sendError"));
    ASSERT_TRUE(sent) << dapp.errors().toStdString();
    // One request must raise one event that holds both messages, so the user is asked once and not
    // once per message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().messages.size(), 2);

    // The signed text goes back to the SDK's process to be parsed there, so our serialiser is not
    // merely checked against itself.
    dapp.send({{QStringLiteral("op"), QStringLiteral("parse")}, {QStringLiteral("boc"), sent->toString()}});
    const auto parsed = dapp.next(QStringLiteral("parsed"));
    ASSERT_TRUE(parsed) << dapp.errors().toStdString();
    const QJsonObject transfer = parsed->toObject();
    // The outer message is addressed to the wallet itself. The recipients are found in the inner
    // messages checked below.
    EXPECT_EQ(transfer.value(QStringLiteral("destination")).toString(), address);
    EXPECT_TRUE(transfer.value(QStringLiteral("deploys")).toBool());
    const QJsonArray messages = transfer.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    // The request named the recipients in user-friendly form, and the parsed transfer gives them
    // as raw addresses in the order they were asked for.
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("destination")).toString(), rawAddress('b'));
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("amount")).toString(), QStringLiteral("5000000"));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("destination")).toString(), rawAddress('c'));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("amount")).toString(), QStringLiteral("7"));
}

} // namespace
} // namespace quelt::kestrom::tonconnect
