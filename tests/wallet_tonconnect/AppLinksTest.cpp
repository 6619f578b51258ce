// Incoming links and what they publish.
#include "AppLinksService.h"

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

TEST(AppLinksTest, LinksPublishTheirBrowserPageAndTheirConnectRequest)
{
    const ConnectQuery query{QStringLiteral("2"), QStringLiteral(R"({"manifestUrl":"https://d.example/m.json"})"),
                             QString(64, QLatin1Char('c')), QStringLiteral("back")};
    const QString connectQuery =
        QStringLiteral("v=2&id=%1&r=%7B%22manifestUrl%22%3A%22https%3A%2F%2Fd.example%2Fm.json%22%7D&ret=back")
            .arg(query.id);
    struct Case {
        const char *what;
        QString link;
        std::vector<AppLinksData> published;
    };
    const std::vector<Case> cases{
        {"tc with v, id, r and ret", QStringLiteral("tc://?") + connectQuery, {TonConnectAppLinksData{query}}},
        {"TC in capitals", QStringLiteral("TC://?") + connectQuery, {TonConnectAppLinksData{query}}},
        {"the universal-link host", QStringLiteral("https://link.wallet.example/ton-connect?") + connectQuery,
         {TonConnectAppLinksData{query}}},
        {"without ret, as the SDK makes them", QStringLiteral("tc://?v=2&id=%1&r=x&trace_id=t").arg(query.id),
         {TonConnectAppLinksData{ConnectQuery{QStringLiteral("2"), QStringLiteral("x"), query.id, QStringLiteral("back")}}}},
        {"without id", QStringLiteral("tc://?v=2&r=x&ret=none"), {}},
        {"another host", QStringLiteral("https://other.example/?") + connectQuery, {}},
        {"an empty link", QStringLiteral("quelt://open?link="), {}},
        {"a browser link", QStringLiteral("quelt://open?link=https%3A%2F%2Fdapp.example%2Fa%3Fb%3D1"),
         {BrowserAppLinksData{QUrl(QStringLiteral("https://dapp.example/a?b=1"))}}},
        {"a link that is no web page", QStringLiteral("quelt://open?link=javascript%3Aalert(1)"), {}},
        {"both, the browser first",
         QStringLiteral("tc://?") + connectQuery + QStringLiteral("&link=https%3A%2F%2Fdapp.example"),
         {BrowserAppLinksData{QUrl(QStringLiteral("https://dapp.example"))}, TonConnectAppLinksData{query}}},
        {"plus as a space", QStringLiteral("tc://?v=2&id=a&r=x+y&ret=none"),
         {TonConnectAppLinksData{ConnectQuery{QStringLiteral("2"), QStringLiteral("x y"), QStringLiteral("a"),
                                              QStringLiteral("none")}}}},
        {"eight thousand characters", QStringLiteral("tc://?v=2&id=a&ret=none&r=") + QString(8000, QLatin1Char('r')),
         {TonConnectAppLinksData{ConnectQuery{QStringLiteral("2"), QString(8000, QLatin1Char('r')),
                                              QStringLiteral("a"), QStringLiteral("none")}}}},
        {"over eight KiB", QStringLiteral("tc://?v=2&id=a&ret=none&r=") + QString(8200, QLatin1Char('r')), {}},
        {"a repeated key", QStringLiteral("tc://?") + connectQuery + QStringLiteral("&id=other"), {}},
        {"a repeated page", QStringLiteral("quelt://open?link=https%3A%2F%2Fa.example&link=https%3A%2F%2Fb.example"),
         {}},
    };
    for (const Case &c : cases) {
        AppLinksSource source;
        AppLinksService service(source, AppLinksSettings{QStringLiteral("link.wallet.example")});
        std::vector<AppLinksData> published;
        service.linksStream().subscribe(&service, [&published](const AppLinksData &d) { published.push_back(d); });
        source.deliver(QUrl(c.link));
        EXPECT_EQ(published, c.published) << c.what;
        EXPECT_EQ(service.linksStream().value(),
                  c.published.empty() ? AppLinksData(EmptyAppLinksData{}) : c.published.back())
            << c.what;
    }
}

TEST(AppLinksTest, ConnectQueryReadsItsFourKeys)
{
    EXPECT_EQ(ConnectQuery::fromQuery(QStringLiteral("v=2&r=%25&id=i&ret=back")),
              (ConnectQuery{QStringLiteral("2"), QStringLiteral("%"), QStringLiteral("i"), QStringLiteral("back")}));
    EXPECT_EQ(ConnectQuery::fromQuery(QStringLiteral("v=1&v=2&r=%25&id=i&ret=back")), std::nullopt)
        << "a key given twice";
    EXPECT_EQ(ConnectQuery::fromQuery(QStringLiteral("v=2&id=i")), std::nullopt);
    EXPECT_EQ(ConnectQuery::fromQuery(QStringLiteral("v=2&r=&id=i&ret=none&ret=back")), std::nullopt);
    EXPECT_EQ(ConnectQuery::fromQuery(QString()), std::nullopt);
    EXPECT_EQ((ConnectQuery{QStringLiteral("2"), QStringLiteral("r"), QStringLiteral("i"), QStringLiteral("b")}).toJson(),
              (QJsonObject{{QStringLiteral("v"), QStringLiteral("2")},
                           {QStringLiteral("r"), QStringLiteral("r")},
                           {QStringLiteral("id"), QStringLiteral("i")},
                           {QStringLiteral("ret"), QStringLiteral("b")}}));
}

TEST(AppLinksTest, ALinkThatComesBeforeTheServiceIsReadWhenItStarts)
{
    AppLinksSource source;
    source.deliver(QUrl(QStringLiteral("tc://?v=2&id=early&r=x&ret=none")));
    source.deliver(QUrl(QStringLiteral("tc://?v=2&id=later&r=x&ret=none")));
    AppLinksService service(source, AppLinksSettings{});
    EXPECT_EQ(service.linksStream().value(),
              AppLinksData(TonConnectAppLinksData{ConnectQuery{QStringLiteral("2"), QStringLiteral("x"),
                                                               QStringLiteral("later"), QStringLiteral("none")}}));
    AppLinksService second(source, AppLinksSettings{});
    EXPECT_EQ(second.linksStream().value(), AppLinksData(EmptyAppLinksData{})) << "the kept link is read once";
}

} // namespace
} // namespace quelt::kestrom::tonconnect
