// The homeserver probe of the sign-in screens against the tests' homeserver:
// the in-process test server, or a real one named by QUELT_TEST_HOMESERVER.

#include "AuthServerBLoC.h"
#include "AuthServerRepository.h"
#include "HomeserverEnv.h"
#include "ICheckEverRepository.h"
#include "MatrixClient.h"

#include "Await.h"
#include "Clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;

namespace {

class NoExtension final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return false; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return false; }
};

TEST(AuthServerProbeOnAHomeserver, TheServerPassesTheProbeAndNobodyIsSignedIn)
{
    const QString url = tesths::HomeserverEnv::instance().baseUrl().toString(QUrl::StripTrailingSlash);
    matrix::QtHttpTransport transport;
    matrix::MatrixClientConfig config;
    config.clientName = QStringLiteral("probe");
    matrix::MatrixClient client(config, transport, Clock::system());
    NoExtension ever;
    AuthServerBLoC bloc(std::make_shared<AuthServerRepository>([&client] { return &client; }, ever, Clock::system()));

    await(bloc.dispatch(AuthServerCheckEvent{url}));
    ASSERT_TRUE(std::holds_alternative<AuthServerSuccess>(bloc.state())) << bloc.stateText().toStdString();
    const auto &success = std::get<AuthServerSuccess>(bloc.state());
    EXPECT_EQ(success.server, url);
    EXPECT_FALSE(success.versions.value(QLatin1String("versions")).toArray().isEmpty());
    QStringList loginTypes;
    for (const auto &flow : success.loginFlows)
        loginTypes << flow.toObject().value(QLatin1String("type")).toString();
    EXPECT_TRUE(loginTypes.contains(QStringLiteral("m.login.password"))) << loginTypes.join(u',').toStdString();
    EXPECT_FALSE(success.isWeb3);
    // Registration is open through the dummy stage on the tests' servers; the
    // probe's request without data asks for it and creates nobody.
    EXPECT_EQ(success.authInfo.httpStatus(), 401);
    EXPECT_TRUE(success.authInfo.stages().contains(QStringLiteral("m.login.dummy")))
        << success.authInfo.stages().join(u',').toStdString();
    EXPECT_FALSE(client.isLoggedIn());
}

} // namespace
