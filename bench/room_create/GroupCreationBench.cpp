// The token chooser filters the offered tokens at every keystroke, and
// Create builds the createRoom body before anything goes out. Targets:
// filtering 1,000 tokens under 1 ms; a token-gated, encrypted group's body
// with 50 invitees well under 5 ms.

#include "CreateGroupModel.h"
#include "TokenChooser.h"

#include <benchmark/benchmark.h>

#include <array>

using namespace quelt;
using namespace quelt::room;

namespace {

QList<GateToken> offeredTokens()
{
    QList<GateToken> tokens;
    const std::array chains{UserWalletBlockchain::everscale, UserWalletBlockchain::venom, UserWalletBlockchain::tron,
                            UserWalletBlockchain::ethereum};
    for (int i = 0; i < 1000; ++i) {
        GateToken t;
        t.chain = chains[i % chains.size()];
        t.address = QStringLiteral("0:%1").arg(i, 64, 16, QLatin1Char('0'));
        t.name = QStringLiteral("Token number %1 of the list").arg(i);
        t.symbol = QStringLiteral("TK%1").arg(i);
        t.decimals = 9;
        tokens << t;
    }
    return tokens;
}

void BM_FilterThousandTokens(benchmark::State &bench)
{
    const auto tokens = offeredTokens();
    const QStringList queries{QStringLiteral("t"), QStringLiteral("tron"), QStringLiteral("number 99"),
                              QStringLiteral("TK7")};
    int i = 0;
    for (auto _ : bench) {
        const auto shown = filterTokens(tokens, queries[i++ % queries.size()]);
        benchmark::DoNotOptimize(shown.size());
    }
}
BENCHMARK(BM_FilterThousandTokens)->Unit(benchmark::kMicrosecond);

void BM_GatedGroupBody(benchmark::State &bench)
{
    CreateGroupModel model;
    model.name = QStringLiteral("Holders");
    model.isPrivate = true;
    model.isEnableEncryption = true;
    for (int i = 0; i < 50; ++i)
        model.selectUsers << GroupInvitee{QStringLiteral("@user%1:bench").arg(i), QString()};
    model.walletToken = offeredTokens().first();
    model.walletTokenAmount = TokenAmount{QStringLiteral("1.5"), 1'500'000'000};
    for (auto _ : bench) {
        const auto body = createGroupRequest(model).toJson();
        benchmark::DoNotOptimize(body.size());
    }
}
BENCHMARK(BM_GatedGroupBody)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
