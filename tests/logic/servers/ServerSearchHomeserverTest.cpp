#include "HomeserverEnv.h"
#include "SearchServersProvider.h"
#include "SearchServersService.h"
#include "TestHomeserver.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

// Types an address into a fresh search and waits for the lookup to end.
std::vector<ServerModel> searchFor(const QString &typed)
{
    SearchServersProvider provider(ServerPresets(), std::make_unique<SearchServersService>());
    provider.search(typed);
    const bool ended = QTest::qWaitFor([&provider] { return !provider.isLoading(); }, 20000);
    EXPECT_TRUE(ended) << typed.toStdString();
    return provider.remoteSearchServers();
}

} // namespace

// The homeserver the tests run against (the test homeserver, or a real one
// through QUELT_TEST_HOMESERVER) is found by what a user would type for it.
TEST(ServerSearchOnAHomeserver, ItsHostAndPortFindItWithOrWithoutADiscoveryDocument)
{
    auto &env = tesths::HomeserverEnv::instance();
    const QUrl base = env.baseUrl();
    ASSERT_TRUE(base.isValid());
    ASSERT_NE(base.port(), -1) << "the tests' homeserver listens on its own port";
    QString expectedUrl = base.toString();
    while (expectedUrl.endsWith(QLatin1Char('/')))
        expectedUrl.chop(1);
    const QString typed = QStringLiteral("%1:%2").arg(base.host()).arg(base.port());

    // Many servers publish no discovery document (a real test server here
    // has none); the test homeserver publishes one unless told otherwise.
    if (auto *hs = env.local())
        hs->failNext(QStringLiteral("GET"), QStringLiteral("/.well-known/matrix/client$"), 404,
                     {{QStringLiteral("errcode"), QStringLiteral("M_NOT_FOUND")},
                      {QStringLiteral("error"), QStringLiteral("no discovery document")}});
    const std::vector<ServerModel> found = searchFor(typed);
    ASSERT_EQ(found.size(), 1u) << typed.toStdString();
    EXPECT_EQ(found.front().url, expectedUrl);
    EXPECT_EQ(found.front().title, typed);

    // Typed in full, the address is asked as it is.
    const std::vector<ServerModel> again = searchFor(expectedUrl);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().url, expectedUrl);
}
