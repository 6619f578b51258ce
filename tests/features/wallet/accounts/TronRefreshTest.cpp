// The Tron account over the real Tron repository and a loopback node on a
// fake clock: a refresh soon after another is served from the repository's
// short-lived caches and sends nothing.

#include "AccountFakes.h"
#include "CannedHttpServer.h"
#include "FakeClock.h"
#include "InMemorySecureStorage.h"
#include "TokenWhiteLists.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

using namespace quelt;
using test::CannedRequest;
using test::CannedResponse;

namespace {

const QString Owner = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
const QString Usdt = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
const QString User = QStringLiteral("@alice:example.org");

QByteArray word(quint64 value) { return chains::uint256::toWord(value); }

class TronRefresh : public ::testing::Test {
protected:
    TronRefresh() : server([this](const CannedRequest &request) { return answer(request); })
    {
        ChainSettings settings;
        settings.tronHost = server.url();
        auto repository = std::make_shared<TronRepository>(settings, tronWhiteList(QStringLiteral("https://logos.invalid/")),
                                                           nullptr, clock);
        secure = std::make_shared<InMemorySecureStorage>();
        storage = std::make_shared<TronStorage>(secure);
        provider = std::make_unique<TronAccountProvider>(User, repository, storage, std::make_shared<test::FakeRegistry>(),
                                                         QStringLiteral("https://logos.invalid/"),
                                                         QStringLiteral("https://static.invalid/trx.png"));
    }

    std::optional<CannedResponse> answer(const CannedRequest &request)
    {
        if (request.path == "/jsonrpc") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString data = body.value("params").toArray().at(0).toObject().value("data").toString();
            const QByteArray selector = data.mid(2, 8).toLatin1();
            const QHash<QByteArray, QByteArray> calls{
                {"313ce567", word(6)},
                {"95d89b41", word(32) + word(4) + QByteArray("USDT").leftJustified(32, '\0')},
                {"06fdde03", word(32) + word(10) + QByteArray("Tether USD").leftJustified(32, '\0')},
                {"70a08231", word(tokenBalance)},
            };
            const QJsonObject reply{{"jsonrpc", "2.0"}, {"id", body.value("id")},
                                    {"result", chains::toHexData(calls.value(selector))}};
            return CannedResponse{200, "application/json", QJsonDocument(reply).toJson()};
        }
        const QJsonObject account{{"address", Owner}, {"balance", qint64(sun)}};
        return CannedResponse{200, "application/json", QJsonDocument(account).toJson()};
    }

    // Runs a task to its end, moving the fake clock by 100 ms past each
    // throttle gap; returns the fake time it took.
    std::chrono::milliseconds run(QCoro::Task<> task)
    {
        auto done = std::make_shared<bool>(false);
        auto runner = [](QCoro::Task<> awaited, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(awaited);
            *flag = true;
        }(std::move(task), done);
        std::chrono::milliseconds spent{0};
        for (int i = 0; i < 400 && !*done; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                QEventLoop loop;
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
                loop.exec();
            }
            if (!*done) {
                clock.advance(std::chrono::milliseconds(100));
                spent += std::chrono::milliseconds(100);
            }
        }
        EXPECT_TRUE(*done) << "the task did not finish";
        return spent;
    }

    quint64 sun = 5'000'000;
    quint64 tokenBalance = 1'234'567;
    FakeClock clock;
    test::CannedHttpServer server;
    std::shared_ptr<InMemorySecureStorage> secure;
    std::shared_ptr<TronStorage> storage;
    std::unique_ptr<TronAccountProvider> provider;
};

TEST_F(TronRefresh, ASecondRefreshWithinThirtySecondsSendsNothing)
{
    run(storage->setAddress(User, chains::TronAddress::parse(Owner)));
    run(storage->addTokens(User, {Usdt}));
    run(provider->load());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("5"));
    ASSERT_EQ(provider->tokens().size(), 1);
    EXPECT_EQ(provider->tokenBalanceText(Usdt), QStringLiteral("1.234567"));

    const qsizetype before = server.requests().size();
    sun = 7'500'000;
    tokenBalance = 1;
    const auto spent = run(provider->updateBalance());
    EXPECT_LT(spent, std::chrono::seconds(30));
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("5"));

    // Past the caches' lifetime the node is asked again.
    clock.advance(std::chrono::seconds(31));
    run(provider->updateBalance());
    EXPECT_GT(server.requests().size(), before);
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("7.5"));
    EXPECT_EQ(provider->tokenBalanceText(Usdt), QStringLiteral("0.000001"));
}

} // namespace
