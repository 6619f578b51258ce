// The Tron repository against a loopback fake node that answers the shapes
// of the Tron HTTP API and its JSON-RPC endpoint, on a fake clock.

#include "Await.h"
#include "CannedHttpServer.h"
#include "ChainError.h"
#include "FakeClock.h"
#include "TronAddress.h"
#include "TronRepository.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt;
using chains::UInt256;
using test::CannedRequest;
using test::CannedResponse;

namespace {

const QString Owner = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
const QString Usdt = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
const QString Unknown = QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf");

QByteArray word(quint64 value) { return chains::uint256::toWord(value); }

// A node that knows one account and one token; replies can be swapped per path.
struct FakeNode {
    QHash<QByteArray, QJsonObject> replies{
        {"/wallet/getaccount", QJsonObject{{"address", Owner}, {"balance", 5000000}}},
        {"/wallet/getaccountresource", QJsonObject{{"freeNetLimit", 600}, {"EnergyLimit", 10}}},
        {"/wallet/getchainparameters", QJsonObject{{"chainParameter", QJsonArray{QJsonObject{{"key", "getEnergyFee"}, {"value", 420}}}}}},
        {"/wallet/getnowblock", QJsonObject{{"blockID", QString(64, u'1')}}},
        {"/wallet/broadcasthex", QJsonObject{{"result", true}, {"txid", QString(64, u'a')}}},
    };
    // Results of eth_call by selector (hex), or an error when absent.
    QHash<QByteArray, QByteArray> calls{
        {"313ce567", word(6)},
        {"95d89b41", word(32) + word(4) + QByteArray("USDT").leftJustified(32, '\0')},
        {"06fdde03", word(32) + word(10) + QByteArray("Tether USD").leftJustified(32, '\0')},
        {"70a08231", word(1234567)},
    };
    bool silent = false;

    std::optional<CannedResponse> answer(const CannedRequest &request)
    {
        if (silent)
            return std::nullopt;
        if (request.path == "/jsonrpc") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString data = body.value("params").toArray().at(0).toObject().value("data").toString();
            const QByteArray selector = data.mid(2, 8).toLatin1();
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", body.value("id")}};
            if (calls.contains(selector))
                reply.insert("result", chains::toHexData(calls.value(selector)));
            else
                reply.insert("error", QJsonObject{{"code", -32000}, {"message", "REVERT opcode executed"}});
            return CannedResponse{200, "application/json", QJsonDocument(reply).toJson()};
        }
        return CannedResponse{200, "application/json", QJsonDocument(replies.value(request.path)).toJson()};
    }
};

class TronRepositoryTest : public ::testing::Test {
protected:
    TronRepositoryTest()
        : server([this](const CannedRequest &r) { return node.answer(r); })
    {
        settings.tronHost = server.url();
        repository = std::make_unique<TronRepository>(
            settings, QList<WhiteListTronToken>{{Usdt, "Tether USD", "USDT", false, "https://icons.example/usdt.png"}},
            nullptr, clock);
    }

    int count(const QByteArray &path) const
    {
        return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                                 [&](const CannedRequest &r) { return r.path == path; }));
    }

    void spin(int rounds = 20)
    {
        // Real time passes too: the loopback connection needs it.
        for (int i = 0; i < rounds; ++i) {
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    // Runs a task to its end, moving the fake clock past each throttle gap.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        auto state = std::make_shared<std::pair<bool, std::exception_ptr>>(false, nullptr);
        auto result = std::make_shared<std::optional<T>>();
        auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::pair<bool, std::exception_ptr>> s,
                         std::shared_ptr<std::optional<T>> into) -> QCoro::Task<> {
            try {
                *into = co_await std::move(t);
            } catch (...) {
                s->second = std::current_exception();
            }
            s->first = true;
        }(std::move(task), state, result);
        for (int i = 0; i < 400 && !state->first; ++i) {
            spin(2);
            if (!state->first)
                clock.advance(std::chrono::milliseconds(i < 20 ? 100 : 1000));
        }
        EXPECT_TRUE(state->first) << "the task did not finish";
        if (state->second)
            std::rethrow_exception(state->second);
        return std::move(**result);
    }

    FakeNode node;
    test::CannedHttpServer server;
    FakeClock clock;
    ChainSettings settings;
    std::unique_ptr<TronRepository> repository;
};

TEST_F(TronRepositoryTest, EachTransportSendsOneAtATimeWithGapsAndTheOtherIsNotHeldUp)
{
    auto first = repository->accountInfo(Owner);
    auto second = repository->accountResource(Owner);
    auto third = repository->chainParams();
    auto balance = repository->getErc20Balance(Owner, Usdt);
    const auto sentAt = [&](const QByteArray &path) { return count(path); };

    for (int i = 0; i < 50 && (sentAt("/wallet/getaccount") == 0 || sentAt("/jsonrpc") == 0); ++i)
        spin(1);
    spin();
    // The first HTTP request and the JSON-RPC one went at once; the others wait.
    EXPECT_EQ(sentAt("/wallet/getaccount"), 1);
    EXPECT_EQ(sentAt("/jsonrpc"), 1);
    EXPECT_EQ(sentAt("/wallet/getaccountresource"), 0);
    clock.advance(std::chrono::milliseconds(299));
    spin();
    EXPECT_EQ(sentAt("/wallet/getaccountresource"), 0);
    clock.advance(std::chrono::milliseconds(1));
    spin();
    EXPECT_EQ(sentAt("/wallet/getaccountresource"), 1);
    EXPECT_EQ(sentAt("/wallet/getchainparameters"), 0);
    clock.advance(std::chrono::milliseconds(300));
    spin();
    EXPECT_EQ(sentAt("/wallet/getchainparameters"), 1);
    // Issue order is kept.
    QList<QByteArray> order;
    for (const CannedRequest &r : server.requests())
        if (r.path.startsWith("/wallet/"))
            order.append(r.path);
    EXPECT_EQ(order, (QList<QByteArray>{"/wallet/getaccount", "/wallet/getaccountresource", "/wallet/getchainparameters"}));
    EXPECT_EQ(run(std::move(balance)), std::optional<UInt256>(1234567));
    run(std::move(first));
    run(std::move(second));
    run(std::move(third));
}

TEST_F(TronRepositoryTest, UnknownAccountsAreCachedAsAbsentFor30Seconds)
{
    node.replies["/wallet/getaccount"] = QJsonObject();
    EXPECT_EQ(run(repository->accountInfo(Unknown)), std::nullopt);
    EXPECT_EQ(run(repository->accountInfo(Unknown)), std::nullopt);
    EXPECT_EQ(count("/wallet/getaccount"), 1);
    clock.advance(std::chrono::seconds(31));
    node.replies["/wallet/getaccount"] = QJsonObject{{"address", Unknown}};
    EXPECT_TRUE(run(repository->accountInfo(Unknown)).has_value());
    EXPECT_EQ(count("/wallet/getaccount"), 2);
    // Malformed addresses never reach the node.
    EXPECT_THROW(run(repository->accountInfo(QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdX"))), chains::ChainError);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(TronRepositoryTest, ASuccessfulBroadcastClearsTheCachesAFailedOneKeepsThem)
{
    const auto readAll = [&] {
        run(repository->accountInfo(Owner));
        run(repository->accountResource(Owner));
        run(repository->chainParams());
        run(repository->block());
        run(repository->getErc20Balance(Owner, Usdt));
    };
    const auto requestsNow = [&] { return server.requests().size(); };
    readAll();
    const qsizetype afterFirst = requestsNow();
    readAll();
    EXPECT_EQ(requestsNow(), afterFirst);

    chains::TronTransaction tx = chains::TronTransaction::transfer(
        *chains::TronAddress::parse(Owner), *chains::TronAddress::parse(Usdt), 1, {1, QByteArray(32, '\1'), 0});
    node.replies["/wallet/broadcasthex"] = QJsonObject{{"code", "SIGERROR"}, {"message", "7369676e6174757265"}};
    const TronBroadcastResult failed = run(repository->broadcast(tx));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error, QStringLiteral("7369676e6174757265"));
    node.replies["/wallet/broadcasthex"] = QJsonObject{{"Error", "class org.tron.core.exception.ContractValidateException : balance is not sufficient"}};
    EXPECT_THROW(run(repository->broadcast(tx)), chains::TronRpcException);
    readAll();
    EXPECT_EQ(requestsNow(), afterFirst + 2);

    node.replies["/wallet/broadcasthex"] = QJsonObject{{"result", true}, {"txid", QString(64, u'a')}};
    const TronBroadcastResult sent = run(repository->broadcast(tx));
    EXPECT_TRUE(sent.success);
    EXPECT_EQ(sent.txid, QString(64, u'a'));
    const QByteArray body = server.requests().last().body;
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value("transaction").toString(),
              QString::fromLatin1(tx.serialized().toHex()));
    readAll();
    EXPECT_EQ(requestsNow(), afterFirst + 3 + afterFirst);
}

TEST_F(TronRepositoryTest, NodeErrorsFailAndAreNotCached)
{
    node.replies["/wallet/getchainparameters"] = QJsonObject{{"Error", "rate limited"}};
    try {
        run(repository->chainParams());
        ADD_FAILURE() << "no failure";
    } catch (const chains::TronRpcException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("TronRpcException: rate limited"));
    }
    node.replies["/wallet/getchainparameters"] = QJsonObject{{"chainParameter", QJsonArray()}};
    run(repository->chainParams());
    EXPECT_EQ(count("/wallet/getchainparameters"), 2);

    // A balance read that fails gives nothing and is asked again next time.
    node.calls.remove("70a08231");
    EXPECT_EQ(run(repository->getErc20Balance(Owner, Usdt)), std::nullopt);
    node.calls.insert("70a08231", word(5));
    EXPECT_EQ(run(repository->getErc20Balance(Owner, Usdt)), std::optional<UInt256>(5));

    // A node that stays silent fails after 30 s.
    node.silent = true;
    EXPECT_THROW(run(repository->block()), chains::ChainError);
}

TEST_F(TronRepositoryTest, HeadersCarryTheApiKeyOnlyWhenSet)
{
    run(repository->chainParams());
    EXPECT_FALSE(server.requests().last().headers.contains("tron-pro-api-key"));
    EXPECT_EQ(server.requests().last().headers.value("content-type"), "application/json");
    settings.tronApiKey = QStringLiteral("3e4ff2b1-1111-4c4c-9d9d-0123456789ab");
    TronRepository keyed(settings, {}, nullptr, clock);
    run(keyed.getErc20Balance(Owner, Usdt));
    EXPECT_EQ(server.requests().last().headers.value("tron-pro-api-key"), "3e4ff2b1-1111-4c4c-9d9d-0123456789ab");
    EXPECT_EQ(server.requests().last().path, "/jsonrpc");
    const QJsonObject call = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(call.value("method").toString(), QStringLiteral("eth_call"));
    EXPECT_EQ(call.value("params").toArray().at(1).toString(), QStringLiteral("latest"));
    EXPECT_EQ(call.value("params").toArray().at(0).toObject().value("to").toString(),
              QStringLiteral("0xa614f803b6fd780986a42c78ec9c7f77e6ded13c"));
}

TEST_F(TronRepositoryTest, TokenDetailsStopAtTheFirstMissingValue)
{
    const auto known = run(repository->getErc20Details(Usdt));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->name, QStringLiteral("Tether USD"));
    EXPECT_EQ(known->symbol, QStringLiteral("USDT"));
    EXPECT_EQ(known->decimals, UInt256(6));
    EXPECT_EQ(known->iconUrl, QStringLiteral("https://icons.example/usdt.png"));
    EXPECT_EQ(run(repository->getErc20Details(Unknown))->iconUrl, std::nullopt);

    const qsizetype before = server.requests().size();
    node.calls.remove("313ce567");
    EXPECT_EQ(run(repository->getErc20Details(Usdt)), std::nullopt);
    EXPECT_EQ(server.requests().size(), before + 1); // neither symbol nor name was asked
}

TEST_F(TronRepositoryTest, EnergyEstimatesComeOnlyFromSuccessfulSimulations)
{
    const QJsonObject simulated{{"raw_data", QJsonObject{{"contract", QJsonArray()}}}, {"ret", QJsonArray{QJsonObject()}}};
    struct Case {
        const char *name;
        QJsonObject reply;
        std::optional<qint64> expected;
    } cases[] = {
        {"success", {{"result", QJsonObject{{"result", true}}}, {"energy_used", 14650}, {"transaction", simulated}}, 14650},
        {"not true", {{"result", QJsonObject{{"result", false}}}, {"energy_used", 14650}, {"transaction", simulated}}, std::nullopt},
        {"failed in ret",
         {{"result", QJsonObject{{"result", true}}},
          {"energy_used", 100},
          {"transaction", QJsonObject{{"raw_data", QJsonObject()}, {"ret", QJsonArray{QJsonObject{{"ret", "FAILED"}}}}}}},
         std::nullopt},
        {"no transaction", {{"result", QJsonObject{{"result", true}}}, {"energy_used", 100}}, std::nullopt},
    };
    for (const Case &c : cases) {
        node.replies["/wallet/triggerconstantcontract"] = c.reply;
        EXPECT_EQ(run(repository->estimateContractEnergy(Usdt, "A9059CBB00", Owner)), c.expected) << c.name;
    }
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.value("data").toString(), QStringLiteral("0xa9059cbb00"));
    EXPECT_EQ(body.value("owner_address").toString(), Owner);
    EXPECT_TRUE(body.value("visible").toBool());
    node.replies["/wallet/triggerconstantcontract"] = QJsonObject{{"Error", "contract validate error"}};
    EXPECT_THROW(run(repository->estimateContractEnergy(Usdt, "a9059cbb", Owner)), chains::TronRpcException);
}

TEST(TronAmounts, TextsAreReadAndCutTowardZero)
{
    struct Case {
        const char *text;
        std::optional<int> decimals;
        std::optional<UInt256> expected;
    } cases[] = {
        {"0.0000015", std::nullopt, UInt256(1)},
        {"1", std::nullopt, UInt256(1000000)},
        {"1.5e3", std::nullopt, UInt256(1500000000)},
        {"2E-6", std::nullopt, UInt256(2)},
        {"1e-7", std::nullopt, UInt256(0)},
        {".5", std::nullopt, UInt256(500000)},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, std::nullopt},
        {"0.0000015", 6, UInt256(1)},
        {"1,234.5", 6, UInt256(1234500000)},
        {"12", 0, UInt256(12)},
        {"12.9", 0, UInt256(12)},
        {"1e3", 6, std::nullopt},
        {"abc", 6, std::nullopt},
        {"0.000000000000000001", 18, UInt256(1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TronRepository::parseAmount(QString::fromLatin1(c.text), c.decimals), c.expected)
            << c.text << " at " << c.decimals.value_or(-1);
}

} // namespace
