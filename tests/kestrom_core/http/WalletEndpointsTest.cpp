// The three transports end to end: the program's HTTP clients over Qt
// Network, talking to loopback endpoints that answer each light API from
// recorded chain cells, and to endpoints that answer badly.

#include "FakeAnswers.h"
#include "WalletRpc.pb.h"

#include <Await.h>
#include <WalletHttpClients.h>
#include <transport/Transport.h>

#include <HttpTransport.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QHttpServer>
#include <QHttpServerResponse>

#include <gtest/gtest.h>

using namespace quelt::walletcore;
using namespace quelt::walletcore::transport;
using quelt::kestrom::GqlHttpClient;
using quelt::kestrom::JrpcHttpClient;
using quelt::kestrom::ProtoHttpClient;
using quelt::kestrom::WalletHttpClient;
using quelt::kestrom::WalletHttpOptions;
using quelt::test::ChainFixture;
using quelt::test::await;

namespace {

QByteArray protoAnswer(const ChainFixture &f, const QByteArray &body)
{
    using namespace quelt::walletrpc;
    Request request;
    if (!request.ParseFromArray(body.constData(), int(body.size())))
        throw std::runtime_error("not a protobuf request");
    Response response;
    auto toAddress = [](const std::string &bytes) {
        StdAddress a;
        a.workchain = std::int8_t(bytes.at(0));
        std::copy(bytes.begin() + 1, bytes.end(), a.id.begin());
        return a.toRaw();
    };
    auto toBytes = [](const CellRef &cell) {
        const auto bytes = Boc::serialize(cell);
        return std::string(bytes.begin(), bytes.end());
    };
    switch (request.call_case()) {
    case Request::kGetBlockchainConfig:
        response.mutable_get_blockchain_config()->set_global_id(f.globalId);
        response.mutable_get_blockchain_config()->set_config(toBytes(f.config));
        break;
    case Request::kGetContractState: {
        const auto it = f.accounts.find(toAddress(request.get_contract_state().address()));
        auto *state = response.mutable_get_contract_state();
        if (it == f.accounts.end()) {
            state->mutable_not_exists()->mutable_gen_timings()->set_gen_lt(1);
        } else {
            state->mutable_exists()->set_account(toBytes(quelt::test::accountBody(it->second)));
            state->mutable_exists()->mutable_gen_timings()->set_gen_utime(1765000000);
            state->mutable_exists()->mutable_last_transaction_id()->set_lt(5);
        }
        break;
    }
    case Request::kGetTransactionsList: {
        const auto &list = request.get_transactions_list();
        std::optional<std::uint64_t> from;
        if (list.has_last_transaction_lt())
            from = list.last_transaction_lt();
        auto *answer = response.mutable_get_transactions_list();
        for (const auto &cell : f.page(toAddress(list.account()), from, list.limit()))
            answer->add_transactions(toBytes(cell));
        break;
    }
    case Request::kSendMessage:
        if (request.send_message().message().empty())
            response.mutable_error()->set_message("no message");
        else
            response.mutable_send_message();
        break;
    default:
        response.mutable_error()->set_message("not served here");
    }
    std::string out;
    response.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

// Loopback endpoints of every kind, plus ones that answer badly.
class FakeNodes {
public:
    FakeNodes()
    {
        const ChainFixture &f = ChainFixture::get();
        server.route("/jrpc", [&f, this](const QHttpServerRequest &request) {
            jrpcBodies << QString::fromUtf8(request.body());
            return QHttpServerResponse("application/json", quelt::test::jrpcAnswer(f, QString::fromUtf8(request.body())).toUtf8());
        });
        server.route("/graphql", [&f, this](const QHttpServerRequest &request) {
            if (request.method() == QHttpServerRequest::Method::Post)
                gqlBodies << QString::fromUtf8(request.body());
            if (request.method() == QHttpServerRequest::Method::Get)
                return QHttpServerResponse("application/json",
                                           QByteArray(R"({"data":{"info":{"version":"0.1","time":1,"latency":40}}})"));
            return QHttpServerResponse("application/json", quelt::test::gqlAnswer(f, QString::fromUtf8(request.body())).toUtf8());
        });
        server.route("/proto", [&f, this](const QHttpServerRequest &request) {
            protoBodies << request.body();
            return QHttpServerResponse("application/x-protobuf", protoAnswer(f, request.body()));
        });
        server.route("/dead", [](const QHttpServerRequest &) {
            return QHttpServerResponse("text/plain", QByteArray("down"), QHttpServerResponse::StatusCode::BadGateway);
        });
        server.route("/garbage", [](const QHttpServerRequest &) {
            return QHttpServerResponse("application/json", QByteArray("{\"result\": [\"te6cc"));
        });
        server.route("/huge", [](const QHttpServerRequest &) {
            return QHttpServerResponse("application/json", QByteArray(2 * 1024 * 1024, ' '));
        });
        server.route("/error", [](const QHttpServerRequest &) {
            return QHttpServerResponse(
                "application/json", QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no such method"}})"));
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)); }

    QHttpServer server;
    quint16 port = 0;
    QStringList gqlBodies;
    QStringList jrpcBodies;
    QList<QByteArray> protoBodies;
};

struct Clients {
    quelt::matrix::QtHttpTransport http;
    WalletHttpOptions options{std::chrono::milliseconds(20000), 1024 * 1024};
    WalletHttpClient shared{http, quelt::Clock::system(), options};
    std::shared_ptr<GqlHttpClient> gql = std::make_shared<GqlHttpClient>(shared);
    std::shared_ptr<JrpcHttpClient> jrpc = std::make_shared<JrpcHttpClient>(shared);
    std::shared_ptr<ProtoHttpClient> proto = std::make_shared<ProtoHttpClient>(shared);
};

std::unique_ptr<Transport> createTransport(Clients &c, Transport::Kind kind, std::vector<QString> endpoints)
{
    switch (kind) {
    case Transport::Kind::gql: {
        GqlNetworkSettings s;
        s.endpoints = std::move(endpoints);
        s.latencyDetectionInterval = 10000;
        s.maxLatency = 5000;
        return await(GqlTransport::create(GqlConnection::create(c.gql, "mainnet", "Main", s)));
    }
    case Transport::Kind::jrpc: {
        JrpcNetworkSettings s;
        s.endpoint = endpoints.front();
        return await(JrpcTransport::create(JrpcConnection::create(c.jrpc, "mainnet", "Main", s)));
    }
    case Transport::Kind::proto: {
        ProtoNetworkSettings s;
        s.endpoint = endpoints.front();
        return await(ProtoTransport::create(ProtoConnection::create(c.proto, "mainnet", "Main", s)));
    }
    }
    return nullptr;
}

Address address(const std::string &raw) { return Address(QString::fromStdString(raw)); }

} // namespace

TEST(WalletEndpoints, EachKindReadsAStateAndATransactionPageFromItsEndpoint)
{
    FakeNodes nodes;
    ASSERT_NE(nodes.port, 0);
    Clients clients;
    const auto &chain = ChainFixture::get();
    struct Case {
        const char *name;
        Transport::Kind kind;
        std::vector<QString> endpoints;
    };
    const std::vector<Case> cases{
        {"GraphQL, a dead endpoint beside a live one", Transport::Kind::gql, {nodes.url("/dead"), nodes.url("/graphql")}},
        {"JSON-RPC", Transport::Kind::jrpc, {nodes.url("/jrpc")}},
        {"protobuf", Transport::Kind::proto, {nodes.url("/proto")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = createTransport(clients, c.kind, c.endpoints);
        EXPECT_EQ(transport->networkId(), chain.globalId);

        const auto state = await(transport->getFullContractState(address(chain.busiest)));
        ASSERT_TRUE(state);
        EXPECT_EQ(Boc::fromBase64(state->boc.toStdString())->hash(), chain.accounts.at(chain.busiest)->hash());
        const auto missing = await(transport->getContractState(address("0:" + std::string(64, '5'))));
        EXPECT_EQ(missing.index(), RawContractStateMember::notExists);

        const auto page = await(transport->getTransactions(address(chain.busiest), 4, std::nullopt));
        ASSERT_EQ(page.transactions.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(page.transactions[i].id.hash.toStdString(), chain.transactions.at(chain.busiest)[i]->hashHex());
        await(transport->dispose());
    }
}

TEST(WalletEndpoints, GraphQlBlocksAndTheProbedEndpoint)
{
    FakeNodes nodes;
    Clients clients;
    const auto &chain = ChainFixture::get();
    auto base = createTransport(clients, Transport::Kind::gql, {nodes.url("/dead"), nodes.url("/graphql")});
    auto &transport = static_cast<GqlTransport &>(*base);
    EXPECT_EQ(transport.connection().selectedEndpoint(), nodes.url("/graphql"));
    const LatestBlock latest = await(transport.getLatestBlock(address(chain.busiest)));
    EXPECT_EQ(latest, (LatestBlock{"b1", 16, 1765000000}));
    EXPECT_EQ(await(transport.waitForNextBlock(address(chain.busiest), "b1")), QStringLiteral("next-of-b1"));
    EXPECT_TRUE(await(transport.getBlock("b1")).contains(QStringLiteral("\"id\":\"b1\"")));
    const auto config = await(transport.getBlockchainConfig());
    EXPECT_EQ(config.globalId, chain.globalId);
}

// A signed message reaches each kind of endpoint whole, in that API's form;
// one whose bag of cells does not parse, or one on a disposed transport,
// never leaves the program.
TEST(WalletEndpoints, EachKindHandsASignedMessageToItsEndpoint)
{
    FakeNodes nodes;
    Clients clients;
    const auto &chain = ChainFixture::get();
    const CellRef cell = Boc::fromBase64(chain.actorMessage);
    quelt::walletcore::abi::SignedMessage message{cell->hashHex(), 1765000200u, chain.actorMessage};

    for (const auto kind : {Transport::Kind::gql, Transport::Kind::jrpc, Transport::Kind::proto}) {
        SCOPED_TRACE(int(kind));
        const char *path = kind == Transport::Kind::gql ? "/graphql" : kind == Transport::Kind::jrpc ? "/jrpc" : "/proto";
        auto transport = createTransport(clients, kind, {nodes.url(path)});
        const auto before = nodes.gqlBodies.size() + nodes.jrpcBodies.size() + nodes.protoBodies.size();

        auto damaged = message;
        damaged.boc = "te6ccgEBAQEA";
        EXPECT_THROW(await(transport->sendMessage(damaged)), WalletCoreError);
        EXPECT_EQ(nodes.gqlBodies.size() + nodes.jrpcBodies.size() + nodes.protoBodies.size(), before);

        await(transport->sendMessage(message));
        switch (kind) {
        case Transport::Kind::gql: {
            const Json body = Json::parse(nodes.gqlBodies.back().toStdString());
            EXPECT_NE(body["query"].get<std::string>().find("postRequests"), std::string::npos);
            const Json &request = body["variables"]["requests"].at(0);
            EXPECT_EQ(request["body"], chain.actorMessage);
            EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(request["id"].get<std::string>())).toHex().toStdString(),
                      cell->hashHex());
            EXPECT_EQ(request["expireAt"].get<double>(), 1765000200000.0);
            break;
        }
        case Transport::Kind::jrpc: {
            const Json body = Json::parse(nodes.jrpcBodies.back().toStdString());
            EXPECT_EQ(body["method"], "sendMessage");
            EXPECT_EQ(body["params"]["message"], chain.actorMessage);
            break;
        }
        case Transport::Kind::proto: {
            quelt::walletrpc::Request request;
            ASSERT_TRUE(request.ParseFromArray(nodes.protoBodies.back().constData(), int(nodes.protoBodies.back().size())));
            ASSERT_EQ(request.call_case(), quelt::walletrpc::Request::kSendMessage);
            const std::string &bytes = request.send_message().message();
            EXPECT_EQ(Boc::deserializeOne(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))->hash(),
                      cell->hash());
            break;
        }
        }
        await(transport->dispose());
        const auto sent = nodes.gqlBodies.size() + nodes.jrpcBodies.size() + nodes.protoBodies.size();
        EXPECT_THROW(await(transport->sendMessage(message)), TransportCallAfterDisposeError);
        EXPECT_EQ(nodes.gqlBodies.size() + nodes.jrpcBodies.size() + nodes.protoBodies.size(), sent);
    }
}

TEST(WalletEndpoints, BadAnswersFailTheCallAndLeaveTheTransportUsable)
{
    FakeNodes nodes;
    Clients clients;
    const auto &chain = ChainFixture::get();
    struct Case {
        const char *name;
        Transport::Kind kind;
        const char *path;
    };
    const std::vector<Case> cases{
        {"JSON cut short", Transport::Kind::jrpc, "/garbage"},
        {"an answer over the size cap", Transport::Kind::jrpc, "/huge"},
        {"a JSON-RPC error", Transport::Kind::jrpc, "/error"},
        {"a 502 on a JSON-RPC endpoint", Transport::Kind::jrpc, "/dead"},
        {"JSON where protobuf belongs", Transport::Kind::proto, "/error"},
        {"a GraphQL endpoint that answers 502", Transport::Kind::gql, "/dead"},
        {"a GraphQL answer over the size cap", Transport::Kind::gql, "/huge"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(createTransport(clients, c.kind, {nodes.url(c.path)}), WalletCoreError);
    }
    // A live transport whose one read fails stays usable.
    auto transport = createTransport(clients, Transport::Kind::jrpc, {nodes.url("/jrpc")});
    EXPECT_THROW(await(transport->getTransactions(address(chain.busiest), 3, QStringLiteral("12x"))), WalletCoreError);
    EXPECT_NO_THROW(await(transport->getBlockchainConfig()));
}

TEST(WalletEndpoints, IndependentParsersAcceptEveryRequestWeSend)
{
    FakeNodes nodes;
    Clients clients;
    const auto &chain = ChainFixture::get();
    const Address busiest = address(chain.busiest);
    const Address nobody = address("0:" + std::string(64, '5'));
    for (const auto kind : {Transport::Kind::gql, Transport::Kind::proto}) {
        auto transport = createTransport(clients, kind, {nodes.url(kind == Transport::Kind::gql ? "/graphql" : "/proto")});
        await(transport->getContractState(busiest));
        await(transport->getContractState(nobody));
        await(transport->getTransactions(busiest, 3, std::nullopt));
        await(transport->getTransactions(busiest, 3, QStringLiteral("1000")));
        // Not every read is served by the fakes; the requests are what counts.
        const auto tolerate = [](auto task) {
            try {
                await(std::move(task));
            } catch (const WalletCoreError &) {
            }
        };
        tolerate(transport->getTransaction(QString(64, QLatin1Char('a'))));
        tolerate(transport->getDstTransaction(QString(64, QLatin1Char('b'))));
        tolerate(transport->getAccountsByCodeHash(QString(64, QLatin1Char('c')), 10, QString::fromStdString(chain.busiest)));
        await(transport->sendMessage(
            {Boc::fromBase64(chain.actorMessage)->hashHex(), 1765000200u, chain.actorMessage}));
        if (kind == Transport::Kind::gql) {
            auto &gql = static_cast<GqlTransport &>(*transport);
            await(gql.getLatestBlock(busiest));
            await(gql.getBlock("b1"));
            await(gql.waitForNextBlock(busiest, "b1"));
        }
    }
    ASSERT_GE(nodes.gqlBodies.size(), 10);
    ASSERT_GE(nodes.protoBodies.size(), 5);

    QTemporaryDir dir;
    QJsonArray graphql;
    for (const auto &body : nodes.gqlBodies)
        graphql.append(body);
    QJsonArray protobufs;
    for (const auto &body : nodes.protoBodies)
        protobufs.append(QString::fromLatin1(body.toBase64()));
    const QString inputPath = dir.filePath("requests.json");
    QFile input(inputPath);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(QJsonDocument(QJsonObject{{"proto", QStringLiteral(QUELT_WALLET_RPC_PROTO)},
                                          {"graphql", graphql},
                                          {"protobuf", protobufs}})
                    .toJson());
    input.close();

    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(QUELT_TRANSPORT_PEER "/check-requests.js"), inputPath});
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    const QJsonArray checked = result["graphql"].toArray();
    ASSERT_EQ(checked.size(), graphql.size());
    for (int i = 0; i < checked.size(); ++i)
        EXPECT_TRUE(checked[i].toObject()["ok"].toBool())
            << nodes.gqlBodies[i].toStdString() << ": " << checked[i].toObject()["error"].toString().toStdString();

    const QJsonArray decoded = result["protobuf"].toArray();
    ASSERT_EQ(decoded.size(), protobufs.size());
    for (const auto &item : decoded)
        EXPECT_FALSE(item.toObject().contains("error")) << QJsonDocument(item.toObject()).toJson().toStdString();
    // The first contract-state request names the busiest account as 33 bytes.
    const QJsonObject firstState = decoded[1].toObject()["getContractState"].toObject();
    const QByteArray addressBytes = QByteArray::fromBase64(firstState["address"].toString().toLatin1());
    ASSERT_EQ(addressBytes.size(), 33);
    EXPECT_EQ(addressBytes.mid(1).toHex().toStdString(), chain.busiest.substr(2));
    const QJsonObject olderPage = decoded[4].toObject()["getTransactionsList"].toObject();
    EXPECT_EQ(olderPage["lastTransactionLt"].toString(), QStringLiteral("1000"));
    EXPECT_EQ(olderPage["limit"].toInt(), 3);
}
