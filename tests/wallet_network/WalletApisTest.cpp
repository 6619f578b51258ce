// The small API clients: the token-info API over a loopback server and
// base URL resolution.
#include <WalletApis.h>

#include "Await.h"

#include <MoneyJson.h>

#include <HttpTransport.h>
#include <WalletCoreError.h>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

TEST(WalletApisTest, TokenInfoComesByTheAddressAsGiven)
{
    QHttpServer server;
    QStringList paths;
    QByteArray answer;
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
    // The handler captures the locals by reference, so each new answer or status below applies
    // from the next request on.
    server.route(QStringLiteral("/api/token/<arg>"), [&](const QString &, const QHttpServerRequest &request) {
        // The path is kept fully encoded, so an address that was escaped on its way would differ
        // from the one given.
        paths << request.url().path(QUrl::FullyEncoded);
        return QHttpServerResponse("application/json", answer, status);
    });
    // A port the system picks: tests run side by side.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    matrix::QtHttpTransport transport;
    WalletHttpClient http(transport);
    TonApi api(http, QStringLiteral("http://127.0.0.1:%1/api/").arg(port));
    TonRepository repository(api);

    const QString friendly = QStringLiteral("EQBynBO23ywHy_CgarY9NK9FTz0yDsG82PtcbSTQgGoXwiuA");
    // The reply names the account in raw form, while the request used the friendly one. It has no
    // name and a null image, and both are expected as nullopt below.
    answer = R"({"address": "0:729c13b6df2c07cbf0a06ab63d34af454f3d320ec1bcd8fb5c6d24d0806a17c2", "symbol": "USD₮",
                 "decimals": 6, "imageUrl": null})";
    const TonTokenInfoDto info = await(repository.getTokenInfoDto(walletcore::Address(friendly)));
    EXPECT_EQ(paths.back(), QStringLiteral("/api/token/") + friendly) << "the friendly form travels unchanged";
    EXPECT_EQ(info.symbol, QStringLiteral("USD₮"));
    EXPECT_EQ(info.decimals, 6);
    EXPECT_EQ(info.name, std::nullopt);
    EXPECT_EQ(info.imageUrl, std::nullopt);
    // Writing the record out and reading it back must keep the absent fields absent.
    EXPECT_EQ(TonTokenInfoDto::fromJson(info.toJson()), info);
    // The jetton subscriber's lookup reads the same answer.
    const TokenInfo lookedUp = await(repository.getTokenInfo(walletcore::Address(friendly)));
    EXPECT_EQ(lookedUp.symbol, QStringLiteral("USD₮"));
    EXPECT_EQ(lookedUp.decimals, 6);
    EXPECT_EQ(lookedUp.name, std::nullopt);

    // Each reply from here on breaks one thing: the address is missing, then decimals is text
    // instead of a number, then the body is empty while the status is still Ok.
    answer = R"({"name": "No address"})";
    EXPECT_THROW(await(api.getTokenInfo(friendly)), RecordFormatError);
    answer = R"({"address": "0:00", "decimals": "six"})";
    EXPECT_THROW(await(api.getTokenInfo(friendly)), RecordFormatError);
    answer = "";
    EXPECT_THROW(await(api.getTokenInfo(friendly)), RecordFormatError) << "a reply without a body";
    answer = R"({"address": "0:00"})";
    // Now the status is the failure, and it surfaces as a WalletCoreError.
    status = QHttpServerResponse::StatusCode::NotFound;
    EXPECT_THROW(await(api.getTokenInfo(friendly)), walletcore::WalletCoreError);
}

TEST(WalletApisTest, BaseUrlsResolveAgainstTheSharedBase)
{
    // The closing slash counts: by the usual URL rules, "v2/" against ".../root" would replace
    // "root" instead of going below it.
    const QUrl shared(QStringLiteral("https://shared.example/root/"));
    EXPECT_EQ(resolveApiBaseUrl(QStringLiteral("https://own.example/x"), shared), QUrl(QStringLiteral("https://own.example/x")));
    // Blanks alone count as no address, so the shared base is used.
    EXPECT_EQ(resolveApiBaseUrl(QStringLiteral("  "), shared), shared);
    EXPECT_EQ(resolveApiBaseUrl(QStringLiteral("v2/"), shared), QUrl(QStringLiteral("https://shared.example/root/v2/")));
    EXPECT_TRUE(resolveApiBaseUrl(QStringLiteral("v2/")).isEmpty()) << "no shared base: nothing to resolve against";
    EXPECT_EQ(apiUrl(QUrl(QStringLiteral("https://h.example/a/")), QStringLiteral("f.json")),
              QUrl(QStringLiteral("https://h.example/a/f.json")));
    // A base without a closing slash gives the same result. Plain URL resolution would drop "a"
    // and end at "/f.json".
    EXPECT_EQ(apiUrl(QUrl(QStringLiteral("https://h.example/a")), QStringLiteral("f.json")),
              QUrl(QStringLiteral("https://h.example/a/f.json")));
}

} // namespace
} // namespace quelt::kestrom
