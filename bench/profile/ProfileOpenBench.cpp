// The profile popup in the whole window over the test homeserver, for a
// signed-in user whose profile is cached, with ten identifier rows (server,
// user name, id, e-mail, phone and five domains): from the push of
// "settings_screen" to the first frame that shows the last row, beside the
// user page ("room_user_screen") of the same user opened the same way in the
// same run; and a change of language with the popup open, to the first frame
// in the new language. Budgets: the popup under 100 ms and at most 1.5 times
// the user page (medians of 10); the language change under 200 ms.

#include "AuthManager.h"
#include "DomainsRegistry.h"
#include "SignedInRoute.h"
#include "TestHomeserver.h"

#include <AppLocalize.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

struct World {
    SignedInWindow window;
    std::shared_ptr<DomainsRegistry> registry = std::make_shared<DomainsRegistry>();
    QString userId;
    QString failure;
    tesths::TestHomeserver *server = nullptr;

    World()
    {
        server = tesths::HomeserverEnv::instance().local();
        if (!server) {
            failure = QStringLiteral("needs the in-process test homeserver");
            return;
        }
        server->setExtension([](const tesths::TestHomeserver::ExtensionRequest &request) {
            tesths::TestHomeserver::ExtensionResponse response;
            if (request.path != QLatin1String("/_ever/enabled"))
                response.status = 404;
            response.body = "{}";
            return response;
        });
        registry->domains = {QStringLiteral("bench.ever"), QStringLiteral("bench.crypto"), QStringLiteral("bench.nft"),
                             QStringLiteral("bench.x"), QStringLiteral("bench.wallet")};
        offerDomains(window, registry);
        if (!window.open(QStringLiteral("p3bench"))) {
            failure = QStringLiteral("the window did not sign in");
            return;
        }
        auto *client = window.matrix->client();
        userId = client->userId();
        server->addThreepid(userId, QStringLiteral("email"), QStringLiteral("bench@example.org"));
        server->addThreepid(userId, QStringLiteral("msisdn"), QStringLiteral("15550000000"));
        await(client->setDisplayName(userId, QStringLiteral("Bench User")));
        window.helper.resizeWindow(QSize(1280, 800));
        auto auth = window.container.resolve<AuthManager>();
        if (!QmlTestHelper::waitFor([&] { return auth->isEver() && auth->web3Ready(); }, 20s))
            failure = QStringLiteral("the wallet flag did not come");
    }
    ~World()
    {
        if (server)
            server->setExtension({});
    }

    QQuickWindow *quick() { return window.helper.window(); }

    // The time from the push to the first frame drawn once `ready` holds.
    double open(const QString &route, const QVariantMap &args, const std::function<bool()> &ready)
    {
        QElapsedTimer timer;
        timer.start();
        route::push(window.helper, route, args);
        if (!QmlTestHelper::waitFor(ready, 10s))
            return -1;
        quick()->grabWindow();
        return double(timer.nsecsElapsed()) / 1e6;
    }
    void close()
    {
        QObject *navigator = route::appNavigator(window.helper);
        QMetaObject::invokeMethod(navigator, "pop", Q_ARG(QVariant, QVariant()));
        QmlTestHelper::waitFor([] { return false; }, 400ms);
        quick()->grabWindow();
    }
    bool profileReady()
    {
        QQuickItem *last = window.helper.find(QStringLiteral("profileDomainRow_4"));
        QQuickItem *phone = window.helper.find(QStringLiteral("profileMsisdnRow"));
        return last && phone && last->isVisible() && phone->isVisible() &&
               last->property("value").toString() == QLatin1String("bench.wallet");
    }
    bool userPageReady()
    {
        QQuickItem *name = window.helper.find(QStringLiteral("userDisplayName"));
        return name && name->isVisible() && name->property("text").toString() == QLatin1String("Bench User");
    }
};

World &world()
{
    static World shared;
    return shared;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_OpenProfileBesideUserPage(benchmark::State &state)
{
    World &w = world();
    if (!w.failure.isEmpty()) {
        state.SkipWithError(w.failure.toStdString().c_str());
        return;
    }
    // Once, outside the timing: the profile and the user page load and cache.
    w.open(QStringLiteral("settings_screen"), {}, [&] { return w.profileReady(); });
    w.close();
    w.open(QStringLiteral("room_user_screen"), {{"userId", w.userId}}, [&] { return w.userPageReady(); });
    w.close();
    std::vector<double> profile, user;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            profile.push_back(w.open(QStringLiteral("settings_screen"), {}, [&] { return w.profileReady(); }));
            w.close();
            user.push_back(w.open(QStringLiteral("room_user_screen"), {{"userId", w.userId}},
                                  [&] { return w.userPageReady(); }));
            w.close();
        }
    }
    state.counters["profile_p50_ms"] = median(profile);
    state.counters["user_page_p50_ms"] = median(user);
    state.counters["ratio"] = median(user) > 0 ? median(profile) / median(user) : 0;
}
BENCHMARK(BM_OpenProfileBesideUserPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwitchLanguageWithTheProfileOpen(benchmark::State &state)
{
    World &w = world();
    if (!w.failure.isEmpty()) {
        state.SkipWithError(w.failure.toStdString().c_str());
        return;
    }
    w.open(QStringLiteral("settings_screen"), {}, [&] { return w.profileReady(); });
    AppLocalize *localize = AppLocalize::of(&w.window.helper.engine());
    std::vector<double> switches;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            const QString code = i % 2 == 0 ? QStringLiteral("de") : QStringLiteral("en");
            const QString expected = i % 2 == 0 ? QStringLiteral("Profil") : QStringLiteral("Profile");
            QElapsedTimer timer;
            timer.start();
            localize->setLocale(code);
            QmlTestHelper::waitFor([&] {
                QQuickItem *title = route::below(w.window.helper, QStringLiteral("profileScreen"), QStringLiteral("popupTitle"));
                return !title || title->property("text").toString() == expected;
            }, 5s);
            w.quick()->grabWindow();
            switches.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    localize->setLocale(QStringLiteral("en"));
    w.close();
    state.counters["switch_p50_ms"] = median(switches);
}
BENCHMARK(BM_SwitchLanguageWithTheProfileOpen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
