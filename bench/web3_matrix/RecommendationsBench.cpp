#include <IRecommendationChatList.h>
#include <ISynapseEverRepository.h>
#include <RecommendationsProvider.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

// Answers the recommendations it was given; nothing else is asked here.
class ListedRecommendations final : public ISynapseEverRepository {
public:
    QList<SynapseEverRecommendation> list;

    QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() override { co_return {}; }
    QCoro::Task<std::optional<QString>> serverHomePage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<UserWallet>> anyUserWallets(QString) override { co_return {}; }
    QCoro::Task<bool> setCurrentUserAddress(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain, crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain) override { co_return false; }
    QCoro::Task<QStringList> getDomainByUser(QString) override { co_return {}; }
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<> setSecrets(QString) override { co_return; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString, QString) override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return list; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

class Rows final : public IRecommendationChatList {
public:
    struct Row {
        QString roomId;
        bool isDirect;
        QString partner;
    };
    std::vector<Row> rows;
    void visitRows(const RowVisitor &visit) const override
    {
        for (const Row &row : rows)
            visit(row.roomId, row.isDirect, row.partner);
    }
    void changed() { emit rowsChanged(); }
};

// A chat-list change rebuilds every record against the whole chat list: 100
// recommendations (half found by room id, half by direct partner, half of
// each present) against 10,000 rows, of which 4,000 are direct chats.
void BM_RebuildAgainstChatList(benchmark::State &state)
{
    const int rows = int(state.range(0));
    auto chats = std::make_shared<Rows>();
    for (int i = 0; i < rows; ++i) {
        const bool direct = i % 5 < 2;
        chats->rows.push_back({QStringLiteral("!room%1:example.org").arg(i), direct,
                               direct ? QStringLiteral("@user%1:example.org").arg(i) : QString()});
    }
    auto api = std::make_shared<ListedRecommendations>();
    for (int i = 0; i < 100; ++i) {
        SynapseEverRecommendation item;
        item.title = QStringLiteral("Recommendation %1").arg(i);
        if (i % 2 == 0) {
            item.tag = RecommendationTag::room;
            item.id = i % 4 == 0 ? QStringLiteral("!room%1:example.org").arg(i * 97 % rows)
                                 : QStringLiteral("!elsewhere%1:example.org").arg(i);
        } else {
            item.tag = i % 4 == 1 ? RecommendationTag::aiAssistant : RecommendationTag::dapp;
            item.id = QStringLiteral("@user%1:example.org").arg((i * 97 % rows) / 5 * 5);
        }
        api->list.append(item);
    }
    RecommendationsProvider provider(chats, [] { return nullptr; }, [api] { return api; });
    if (provider.recommendations().size() != 100)
        state.SkipWithError("the load did not finish");
    for (auto _ : state) {
        chats->changed();
        benchmark::DoNotOptimize(provider.recommendations().constData());
    }
}
BENCHMARK(BM_RebuildAgainstChatList)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
