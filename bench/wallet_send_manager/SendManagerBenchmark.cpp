// Sending to a chat member: the kinds offered for a recipient with fifty
// registered wallets (target under 0.1 ms), building a transfer message
// with its markdown pass, and the room event's post once the send page
// returned, on the loopback homeserver (target under 100 ms).

#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "TransferContent.h"
#include "WalletSendKinds.h"
#include "WalletSendManager.h"

#include "Await.h"

#include <HttpTransport.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::sendmanager;

// The wallet list is built once, outside the loop. The blockchains are dealt out in turn, and 50
// is 8 times 6 plus 2, so the first two have nine wallets each and the other four have eight.
void BM_CommonKindsOfFiftyWallets(benchmark::State &st)
{
    QList<UserWallet> wallets;
    for (int i = 0; i < 50; ++i)
        wallets.append({QStringLiteral("address-%1").arg(i), allUserWalletBlockchains[size_t(i) % 6]});
    const std::vector<SelectWalletAccountType> self{SelectWalletAccountType::ever, SelectWalletAccountType::ethereum,
                                                    SelectWalletAccountType::tron};
    const KindContext context{QStringLiteral("venom"), QStringLiteral("venom.example")};
    for (auto _ : st) {
        // Turning the wallets into accounts happens inside the loop, so its cost is part of the
        // figure along with the choice of kinds.
        const auto kinds = commonKinds(self, userAccountsOf(wallets), QStringLiteral("@bob:venom.example"), context);
        // Marks the result as used, so the optimizer cannot drop the call being measured.
        benchmark::DoNotOptimize(kinds.data());
    }
}
BENCHMARK(BM_CommonKindsOfFiftyWallets)->Unit(benchmark::kMicrosecond);

// A finished transfer of 1.5 WEVER, shared by the message and the post benchmarks. Its comment
// carries tags and an ampersand on purpose for the measurement: such characters need treatment
// that plain words would not.
WalletSendResult everToken()
{
    return WalletSendResultEver{{{"id", QJsonObject{{"hash", "abc"}}}},
                                "abc",
                                QDateTime::currentDateTime(),
                                "1.5",
                                "1.500000000",
                                "WEVER",
                                "0:1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef",
                                "0:1234...cdef",
                                QString("thanks for the <b>lunch</b> & coffee"),
                                "ever",
                                QString("WEVER"),
                                std::nullopt};
}

void BM_TransferMessageContent(benchmark::State &st)
{
    const WalletSendResult result = everToken();
    const WalletSendSettings settings;
    for (auto _ : st) {
        // The result and the default settings stay the same throughout, so each iteration builds
        // the same content afresh.
        const QJsonObject content = transferMessageContent(result, settings);
        benchmark::DoNotOptimize(content.size());
    }
}
BENCHMARK(BM_TransferMessageContent)->Unit(benchmark::kMicrosecond);

// Screens that show nothing. The post benchmark hands a ready result straight to sendMessage, so
// it needs no page to open and only has to give the manager an object of this interface.
class NoScreens final : public IWalletSendScreens {
public:
    QCoro::Task<std::optional<WalletSendResult>> open(QPointer<QObject>, WalletSendRequest) override
    {
        // Finishes at once without a result, as no page was opened.
        co_return std::nullopt;
    }
    void showSelfNoWallet(QObject *) override {}
    void showUserNoWallet(QObject *, const QString &) override {}
    QObject *windowOf(QObject *) const override { return nullptr; }
    void showPostFailed(QObject *, TransferPost *) override {}
};

// From the page's result to the server's answer for the room event.
void BM_PostAfterTheSendPageReturned(benchmark::State &st)
{
    // Declared before the signed-in client that uses it, and so destroyed after it.
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn(QStringLiteral("y8bench"), transport);
    matrix::CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    // Signing in and creating the room happen once, before the loop; all the posts go into this
    // one room.
    const QString roomId = test::await(signedIn.client->createRoom(create));
    const WalletSendManager manager({}, std::make_shared<NoScreens>());
    const WalletSendResult result = everToken();
    QObject screen;
    for (auto _ : st) {
        TransferPost *post = manager.sendMessage(&screen, signedIn.client.get(), roomId, result);
        QEventLoop loop;
        // Any change away from "posting" ends the wait, whether the post succeeded or failed;
        // which of the two it was is checked afterwards.
        QObject::connect(post, &TransferPost::stateChanged, &loop, [&loop, post] {
            if (post->state() != QLatin1String("posting"))
                loop.quit();
        });
        // The post may have finished before the signal was connected. Its change would then not be
        // seen any more, and entering the loop would wait forever.
        if (post->state() == QLatin1String("posting"))
            loop.exec();
        if (post->state() != QLatin1String("posted"))
            st.SkipWithError("the post failed");
        // Deleted only after the event loop has returned, so never from inside the post's own
        // signal, and the posts of earlier iterations do not pile up.
        delete post;
    }
}
// Every iteration leaves an event in the room on the homeserver, so the count is kept fixed and
// small.
BENCHMARK(BM_PostAfterTheSendPageReturned)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
