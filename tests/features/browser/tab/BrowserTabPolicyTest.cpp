/*
 * Feeds addresses, page messages and proxy settings straight to the rules a browser tab follows
 * and compares the answers, with no web view involved. The rules decide which pages get the
 * provider, where a navigation may go, which user agent is sent, which page messages count as
 * calls and what proxy script the engine gets. The tests share no state and can run in any order.
 * Their tables put near misses beside accepted forms, so a match that becomes too loose fails a
 * row.
 */
#include "BrowserTabPolicy.h"
#include "WebViewSetup.h"

#include "QtGTestPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::browser;

TEST(BrowserTabPolicyTest, TheProviderAnswersOnlyPagesNobodyOnTheWayCanChange)
{
    const struct {
        const char *url;
        bool allowed;
    } rows[] = {
        {"https://app.example/swap", true},
        {"HTTPS://App.Example:8443/", true},
        {"http://dapp.ever/", true},
        {"http://DAPP.EVER:8080/x", true},
        {"http://ever/", true},
        {"http://dapp.ever.example.com/", false},
        {"http://evil.example/", false},
        {"http://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"quelt://callback", false},
        {"https://", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(providerAllowed(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;
    // The origin is lower case and loses path, query, fragment and the scheme's default port: 443
    // goes for https, but 8080 on http stays in the line below.
    EXPECT_EQ(originOf(QUrl(QStringLiteral("HTTPS://App.Example:443/a?b#c"))), QStringLiteral("https://app.example"));
    EXPECT_EQ(originOf(QUrl(QStringLiteral("http://dapp.ever:8080/"))), QStringLiteral("http://dapp.ever:8080"));
}

TEST(BrowserTabPolicyTest, NavigationsGoOnOnlyToWebPagesAndMailAloneLeavesTheProgram)
{
    // Nothing is filled in, so the app link rows below rely on the default hosts. These match
    // whole names: app.quelt.chat is offered as an app link, sub.quelt.chat is an ordinary page.
    const DeepLinkHosts hosts;
    using D = NavigationDecision;
    const struct {
        const char *url;
        bool mainFrame;
        D decision;
    } rows[] = {
        {"https://app.example/", true, D::allow},
        {"http://dapp.ever/", true, D::allow},
        {"about:blank", true, D::allow},
        {"", true, D::allow},
        {"mailto:someone@example.com", true, D::openOutside},
        {"quelt://sso?loginToken=x", true, D::cancel},
        {"foo:bar", true, D::cancel},
        {"file:///etc/passwd", true, D::cancel},
        {"javascript:alert(1)", true, D::cancel},
        {"https://matrix.to/#/#room:example.org", true, D::offerAppLink},
        {"https://QUELT.CHAT/#/wallet", true, D::offerAppLink},
        {"https://app.quelt.chat/#/room/!a:b", true, D::offerAppLink},
        {"matrix:r/room:example.org", true, D::offerAppLink},
        {"https://sub.quelt.chat/", true, D::allow},
        // Frames show documents and start nothing.
        {"https://ads.example/frame", false, D::allow},
        {"about:srcdoc", false, D::allow},
        {"mailto:a@b.c", false, D::cancel},
        {"https://matrix.to/#/#room:example.org", false, D::cancel},
        {"quelt://sso", false, D::cancel},
    };
    for (const auto &row : rows)
        EXPECT_EQ(decideNavigation(QUrl(QString::fromLatin1(row.url)), row.mainFrame, hosts), row.decision)
            << row.url << (row.mainFrame ? " (main frame)" : " (frame)");
}

TEST(BrowserTabPolicyTest, TheUserAgentFollowsTheTabsHostExactlyThenTheNetwork)
{
    const QStringList hosts{QStringLiteral("dapp.example"), QStringLiteral("Swap.Example")};
    EXPECT_EQ(userAgentFor(QUrl(QStringLiteral("https://dapp.example/x")), hosts, false), "PellarWalletBrowser");
    EXPECT_EQ(userAgentFor(QUrl(QStringLiteral("https://swap.example/")), hosts, true), "PellarWalletBrowser");
    EXPECT_EQ(userAgentFor(QUrl(QStringLiteral("https://www.dapp.example/")), hosts, true), "VerizIzivodAzazeza");
    EXPECT_EQ(userAgentFor(QUrl(QStringLiteral("https://other.example/")), hosts, false), "ReruDeridiReroder");
    // An empty address matches no listed host and falls through to the network's choice.
    EXPECT_EQ(userAgentFor(QUrl(), hosts, false), "ReruDeridiReroder");
}

TEST(BrowserTabPolicyTest, OnlyWellFormedCallsWithTheirOwnIdAreTakenFromThePage)
{
    // An id is 32 lower-case hex digits in a string. The dropped texts below include a shorter
    // one, one in capitals and one given as a number.
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const auto call = readPageCall(QStringLiteral(R"({"id":"%1","method":"getProviderState","params":{"a":1}})").arg(id));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, id);
    EXPECT_EQ(call->method, QStringLiteral("getProviderState"));
    EXPECT_EQ(call->params.toObject().value(QStringLiteral("a")).toInt(), 1);
    // A call without params is still a call; its params read as null.
    const auto bare = readPageCall(QStringLiteral(R"({"id":"%1","method":"disconnect"})").arg(id));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->params.isNull());

    // The last text is well-formed JSON with a good id, but its padding alone is
    // maxPageMessageSize long, so the whole message goes over the limit.
    const QString dropped[] = {
        QString(),
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("42"),
        QStringLiteral(R"({"method":"getProviderState"})"),
        QStringLiteral(R"({"id":"0123","method":"getProviderState"})"),
        QStringLiteral(R"({"id":"0123456789ABCDEF0123456789ABCDEF","method":"getProviderState"})"),
        QStringLiteral(R"({"id":42,"method":"getProviderState"})"),
        QStringLiteral(R"({"id":"%1","method":7})").arg(id),
        QStringLiteral(R"({"id":"%1"})").arg(id),
        QStringLiteral(R"({"id":"%1","method":"x","params":)").arg(id),
        QStringLiteral(R"({"id":"%1","method":"x","pad":"%2"})").arg(id, QString(maxPageMessageSize, QLatin1Char('a'))),
    };
    for (const QString &text : dropped)
        EXPECT_FALSE(readPageCall(text)) << text.left(80).toStdString();

    // Replies are compared as parsed objects, so key order and spacing do not matter, and the
    // quotes in the failure text show that it was escaped properly.
    const auto read = [](const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); };
    EXPECT_EQ(read(resultText(id, QJsonObject{{QStringLiteral("ok"), true}})),
              (QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), QJsonObject{{QStringLiteral("ok"), true}}}}));
    EXPECT_EQ(read(failureText(id, QStringLiteral("Say \"no\""))),
              (QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("error"), QStringLiteral("Say \"no\"")}}));
}

TEST(BrowserTabPolicyTest, TheEngineSendsOnlyEverNamesToTheNameProxy)
{
    const QByteArray script = nameProxyScript(QStringLiteral("127.0.0.1:3100"));
    EXPECT_TRUE(script.contains("return 'PROXY 127.0.0.1:3100';")) << script.toStdString();
    EXPECT_TRUE(script.contains("dnsDomainIs(host, '.ever')"));
    EXPECT_TRUE(script.contains("return 'DIRECT';"));
    EXPECT_TRUE(nameProxyScript(QStringLiteral("[::1]:3000")).contains("PROXY [::1]:3000"));
    // Anything but a host and port keeps the default: nothing of it reaches
    // the script's text.
    for (const char *bad : {"", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "x'; return 'DIRECT", "a b:1",
                            "evil:1'+alert(1)+'"}) {
        const QByteArray text = nameProxyScript(QString::fromLatin1(bad));
        EXPECT_TRUE(text.contains("PROXY 127.0.0.1:3000")) << bad;
        // An equal number of quotes means no quote of the input got into the script. Pasted in,
        // "x'; return 'DIRECT" would add two.
        EXPECT_EQ(text.count('\''), nameProxyScript(QStringLiteral("127.0.0.1:3000")).count('\'')) << bad;
    }
}
