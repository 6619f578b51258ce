// From the press of Create to the createRoom request reaching the network:
// the settings step's action, the group's body and the client's request
// pipeline, with a token-gated, encrypted group of 50 invitees. Target:
// the request leaves within 5 ms of Create.

#include "CannedTransport.h"
#include "Clock.h"
#include "CreatingGroupSettingsWidgetModel.h"
#include "MatrixClient.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::room;

namespace {

CreateGroupModel gatedGroup()
{
    CreateGroupModel model;
    model.name = QStringLiteral("Holders");
    model.isPrivate = true;
    model.isEnableEncryption = true;
    for (int i = 0; i < 50; ++i)
        model.selectUsers << GroupInvitee{QStringLiteral("@user%1:bench").arg(i), QString()};
    GateToken token;
    token.chain = UserWalletBlockchain::venom;
    token.address = QStringLiteral("0:%1").arg(7, 64, 16, QLatin1Char('0'));
    token.name = QStringLiteral("Bench token");
    token.symbol = QStringLiteral("BNC");
    token.decimals = 9;
    token.balance = 5'000'000'000;
    model.walletToken = token;
    model.walletTokenAmount = TokenAmount{QStringLiteral("1.5"), 1'500'000'000};
    return model;
}

void BM_CreateToRequestSent(benchmark::State &bench)
{
    bench::CannedTransport transport;
    transport.on(QStringLiteral("/login"), 200,
                 {{"user_id", "@me:bench"}, {"access_token", "tok"}, {"device_id", "DEV"}});
    // The server refuses at once, so each creation ends before the next.
    transport.on(QStringLiteral("/createRoom"), 400, {{"errcode", "M_UNKNOWN"}, {"error", "bench"}});
    matrix::MatrixClientConfig config;
    config.clientName = QStringLiteral("bench");
    config.startSyncAfterLogin = false;
    matrix::MatrixClient client(config, transport, Clock::system());
    client.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
    QCoro::waitFor(client.loginWithPassword(QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("bench")));

    const CreateGroupModel group = gatedGroup();
    for (auto _ : bench) {
        int reported = 0;
        GroupCreationServices services;
        services.client = &client;
        services.isEver = [] { return true; };
        services.reportError = [&reported](std::exception_ptr) { ++reported; };
        CreatingGroupSettingsWidgetModel step(group, std::make_shared<CreatingGroupSettingsModel>(services), {});
        const std::size_t before = transport.sent.size();

        const auto pressed = std::chrono::steady_clock::now();
        step.create();
        std::optional<std::chrono::steady_clock::time_point> sentAt;
        while (!sentAt) {
            for (std::size_t i = before; i < transport.sent.size() && !sentAt; ++i) {
                if (transport.sent[i].request.url.path().endsWith(QLatin1String("/createRoom")))
                    sentAt = transport.sent[i].at;
            }
            if (!sentAt)
                QCoreApplication::processEvents();
        }
        bench.SetIterationTime(std::chrono::duration<double>(*sentAt - pressed).count());
        while (reported == 0)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CreateToRequestSent)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every refused creation logs a warning; the figures matter here.
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
