// The Ethereum client against canned node answers: what it refuses, what it
// sends, and how the HTTP layer under it fails.

#include "Await.h"
#include "CannedHttpServer.h"
#include "ChainError.h"
#include "ChainHttp.h"
#include "EthereumClient.h"
#include "FakeClock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::chains;
using quelt::test::await;
using quelt::test::CannedHttpServer;
using quelt::test::CannedRequest;
using quelt::test::CannedResponse;

namespace {

// Answers every request with one canned reply object and records the bodies.
class CannedTransport final : public IJsonRpcTransport {
public:
    QJsonObject reply;
    QList<QJsonObject> sent;
    QCoro::Task<QJsonObject> post(QJsonObject body) override
    {
        sent.append(body);
        QJsonObject answer = reply;
        if (!answer.contains(QLatin1String("id")))
            answer.insert(QStringLiteral("id"), body.value(QLatin1String("id")));
        co_return answer;
    }
};

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

ChainError::Kind kindOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ChainError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no ChainError";
    return ChainError::Kind::InvalidArgument;
}

TEST(EthereumClient, BadNodeAnswersFailWithTheirKind)
{
    struct Case {
        const char *name;
        const char *reply;
        ChainError::Kind kind;
    } cases[] = {
        {"JSON-RPC error", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"insufficient funds"}})",
         ChainError::Kind::Rpc},
        {"no result", R"({"jsonrpc":"2.0"})", ChainError::Kind::BadReply},
        {"result for another id", R"({"jsonrpc":"2.0","id":999,"result":"0x1"})", ChainError::Kind::BadReply},
        {"bad hex", R"({"jsonrpc":"2.0","result":"0xzz"})", ChainError::Kind::BadReply},
        {"number result", R"({"jsonrpc":"2.0","result":12})", ChainError::Kind::BadReply},
        {"beyond 256 bits",
         R"({"jsonrpc":"2.0","result":"0x10000000000000000000000000000000000000000000000000000000000000000"})",
         ChainError::Kind::BadReply},
    };
    for (const Case &c : cases) {
        auto transport = std::make_shared<CannedTransport>();
        transport->reply = json(c.reply);
        EthereumClient client(transport);
        EXPECT_EQ(kindOf([&] { await(client.gasPrice()); }), c.kind) << c.name;
    }

    auto transport = std::make_shared<CannedTransport>();
    transport->reply = json(R"({"jsonrpc":"2.0","error":{"code":3,"message":"execution reverted"}})");
    try {
        await(EthereumClient(transport).estimateGas({}));
        ADD_FAILURE() << "accepted an error reply";
    } catch (const ChainError &error) {
        EXPECT_EQ(error.rpcCode(), 3);
        EXPECT_TRUE(error.message().contains(QLatin1String("execution reverted")));
    }
}

TEST(EthereumClient, AddressesAreCheckedBeforeAnyRequest)
{
    struct Case {
        QString text;
        bool accepted;
    } cases[] = {
        {QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94"), true},
        {QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"), true},
        {QStringLiteral("9858EFFD232B4033E47D90003D41EC34ECAEDA94"), true},
        {QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda9A"), false},
        {QStringLiteral("0x9858eFFD232B4033E47d90003D41EC34EcaEda94"), false}, // one letter's case flipped
        {QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda9"), false},
        {QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda9g"), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        auto transport = std::make_shared<CannedTransport>();
        transport->reply = json(R"({"jsonrpc":"2.0","result":"0x5"})");
        EthereumClient client(transport);
        if (c.accepted) {
            EXPECT_EQ(await(client.getBalance(EthereumClient::parseAddress(c.text))), UInt256(5)) << c.text.toStdString();
            ASSERT_EQ(transport->sent.size(), 1);
            EXPECT_EQ(transport->sent[0].value("params").toArray().at(0).toString(),
                      QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"));
        } else {
            EXPECT_EQ(kindOf([&] { EthereumClient::parseAddress(c.text); }), ChainError::Kind::InvalidArgument)
                << c.text.toStdString();
            EXPECT_TRUE(transport->sent.isEmpty());
        }
    }
}

TEST(EthereumClient, SendingAsksGasPriceNonceEstimateAndChainInOrder)
{
    // One reply per method, as a node would give them.
    class ScriptedTransport final : public IJsonRpcTransport {
    public:
        QStringList methods;
        QList<QJsonObject> bodies;
        QCoro::Task<QJsonObject> post(QJsonObject body) override
        {
            const QString method = body.value("method").toString();
            methods.append(method);
            bodies.append(body);
            static const QHash<QString, QJsonValue> results{
                {"eth_gasPrice", "0x4a817c800"},
                {"eth_getTransactionCount", "0x9"},
                {"eth_estimateGas", "0x5208"},
                {"net_version", "1"},
                {"eth_sendRawTransaction", "0x" + QString(64, u'a')}};
            co_return QJsonObject{{"jsonrpc", "2.0"}, {"id", body.value("id")}, {"result", results.value(method)}};
        }
    };
    auto transport = std::make_shared<ScriptedTransport>();
    EthereumClient client(transport);
    EthereumTransaction tx;
    tx.to = QByteArray::fromHex("3535353535353535353535353535353535353535");
    tx.value = UInt256(1'000'000'000'000'000'000ULL);
    const QString hash = await(client.sendTransaction(
        tx, quelt::crypto::SecureBytes(QByteArray::fromHex("4646464646464646464646464646464646464646464646464646464646464646"))));
    EXPECT_EQ(hash, "0x" + QString(64, u'a'));
    EXPECT_EQ(transport->methods, (QStringList{"eth_gasPrice", "eth_getTransactionCount", "eth_estimateGas",
                                               "net_version", "eth_sendRawTransaction"}));
    EXPECT_EQ(transport->bodies[1].value("params").toArray().at(1).toString(), QStringLiteral("pending"));
    const QJsonObject estimate = transport->bodies[2].value("params").toArray().at(0).toObject();
    EXPECT_EQ(estimate.value("from").toString(), QStringLiteral("0x9d8a62f656a8d1615c1294fd71e9cfb3e4855a4f"));
    EXPECT_EQ(estimate.value("value").toString(), QStringLiteral("0xde0b6b3a7640000"));
    // The same fields as the EIP-155 example give the same signed bytes.
    EXPECT_EQ(transport->bodies[4].value("params").toArray().at(0).toString(),
              QStringLiteral("0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a0"
                             "28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb7033"
                             "04b3800ccf555c9f3dc64214b297fb1966a3b6d83"));
}

TEST(ChainHttp, FailuresOfTheWireAreTyped)
{
    CannedHttpServer server([](const CannedRequest &request) -> std::optional<CannedResponse> {
        if (request.path == "/html")
            return CannedResponse{200, "text/html", "<html>maintenance</html>"};
        if (request.path == "/bad-gateway")
            return CannedResponse{502, "text/html", "<html>bad gateway</html>"};
        if (request.path == "/array")
            return CannedResponse{200, "application/json", "[1,2]"};
        if (request.path == "/error-status")
            return CannedResponse{500, "application/json", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603}})"};
        return std::nullopt;
    });
    quelt::FakeClock clock;
    ChainHttp http(nullptr, clock);
    auto send = [&](const char *path) {
        ChainHttpRequest request;
        request.url = QUrl(server.url() + QLatin1String(path));
        request.body = "{}";
        return http.send(request);
    };
    EXPECT_EQ(kindOf([&] { await(send("/html")); }), ChainError::Kind::BadReply);
    EXPECT_EQ(kindOf([&] { await(send("/array")); }), ChainError::Kind::BadReply);
    EXPECT_EQ(kindOf([&] { await(send("/bad-gateway")); }), ChainError::Kind::Network);
    // A JSON-RPC error sent with an HTTP error status still reaches the client.
    EXPECT_TRUE(await(send("/error-status")).contains("error"));

    // A refused connection names no access key, in the error or in the log.
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef");
        QStringList logged;
        static QStringList *sink = nullptr;
        sink = &logged;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { sink->append(message); });
        ChainHttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v3/").arg(port) + secret);
        request.urlSecret = secret;
        try {
            await(http.send(request));
            ADD_FAILURE() << "a closed port answered";
        } catch (const ChainError &error) {
            EXPECT_EQ(error.kind(), ChainError::Kind::Network);
            EXPECT_FALSE(error.message().contains(secret)) << error.message().toStdString();
        }
        qInstallMessageHandler(previous);
        EXPECT_FALSE(logged.join(u'\n').contains(secret));
        EXPECT_FALSE(logged.isEmpty());
    }

    // Silence: nothing happens until the clock passes 30 seconds.
    auto silent = send("/silent");
    auto outcome = std::make_shared<std::optional<ChainError::Kind>>();
    auto watcher = [](QCoro::Task<QJsonObject> task, std::shared_ptr<std::optional<ChainError::Kind>> into) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const ChainError &error) {
            *into = error.kind();
        }
    }(std::move(silent), outcome);
    for (int i = 0; i < 50 && server.requests().size() < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    clock.advance(std::chrono::seconds(29));
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->has_value());
    clock.advance(std::chrono::seconds(1));
    for (int i = 0; i < 50 && !outcome->has_value(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(*outcome, ChainError::Kind::Timeout);
}

TEST(ChainHttp, BodiesAreDecodedAsNamedOrUtf8AndSecretsStayOutOfLoggedUrls)
{
    const QByteArray utf8 = QStringLiteral("{\"name\":\"Tether ₮\"}").toUtf8();
    EXPECT_EQ(ChainHttp::decodeBody(utf8, "application/json"), QStringLiteral("{\"name\":\"Tether ₮\"}"));
    EXPECT_EQ(ChainHttp::decodeBody("{\"n\":\"\xe9\"}", "application/json; charset=ISO-8859-1"),
              QStringLiteral("{\"n\":\"é\"}"));
    EXPECT_EQ(ChainHttp::decodeBody(utf8, "application/json; charset=\"utf-8\""),
              QStringLiteral("{\"name\":\"Tether ₮\"}"));
    EXPECT_EQ(ChainHttp::decodeBody(utf8, "application/json; charset=no-such-charset"),
              QStringLiteral("{\"name\":\"Tether ₮\"}"));

    const QString projectId = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString shown = ChainHttp::loggableUrl(QUrl("https://user:pw@node.example/v3/" + projectId + "?k=1"), projectId);
    EXPECT_FALSE(shown.contains(projectId));
    EXPECT_FALSE(shown.contains(QLatin1String("pw")));
    EXPECT_TRUE(shown.startsWith(QLatin1String("https://node.example/v3/")));
}

} // namespace
