#include "ConnectivityProvider.h"

#include "AppSettingsRepository.h"
#include "FakeClock.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Answers look-ups as the test says: addresses, a failure, or never.
class FakeResolver final : public IHostResolver {
public:
    enum class Mode { Found, Fail, Hang };
    QCoro::Task<QStringList> lookup(QString host) override
    {
        hosts.append(host);
        const Mode now = mode;
        if (now == Mode::Hang)
            co_await qCoro(gate.get(), &Gate::opened);
        if (now == Mode::Fail)
            throw std::runtime_error("Failed host lookup");
        co_return QStringList{QStringLiteral("127.0.0.1")};
    }
    Mode mode = Mode::Found;
    QStringList hosts;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

class FakeSource final : public IConnectivitySource {
public:
    QString current() const override { return kinds; }
    void report(const QString &next)
    {
        kinds = next;
        emit changed(next);
    }
    QString kinds = QStringLiteral("online ethernet");
};

class ConnectivityProviderTest : public ::testing::Test {
protected:
    ConnectivityProviderTest()
        : preferences(std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat)),
          settings(preferences)
    {
    }
    std::unique_ptr<ConnectivityProvider> start(QUrl homeserver = QUrl(QStringLiteral("https://hs.test")))
    {
        auto provider = std::make_unique<ConnectivityProvider>(
            settings, [homeserver] { return homeserver; }, source, resolver, QStringLiteral("default.test"), clock);
        settle();
        return provider;
    }
    void TearDown() override
    {
        emit resolver.gate->opened();
        advance(10s);
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    AppSettingsRepository settings;
    FakeClock clock;
    FakeResolver resolver;
    FakeSource source;
};

} // namespace

TEST_F(ConnectivityProviderTest, StartingOfflineChecksAtOnceNotifiesOnceAndPolls)
{
    resolver.mode = FakeResolver::Mode::Fail;
    // No clock time passes before the first check.
    auto provider = start();
    EXPECT_EQ(resolver.hosts, QStringList{"hs.test"});
    EXPECT_EQ(provider->hasConnection(), false);
    EXPECT_TRUE(provider->isOffline());
    EXPECT_TRUE(provider->isPolling());

    // Polls every 3 s; failures change nothing.
    QSignalSpy changed(provider.get(), &ConnectivityProvider::connectionChanged);
    advance(3s);
    advance(3s);
    EXPECT_EQ(resolver.hosts.size(), 3);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ConnectivityProviderTest, AResolverThatNeverAnswersMeansOfflineAtTheLimit)
{
    resolver.mode = FakeResolver::Mode::Hang;
    auto provider = start();
    QSignalSpy changed(provider.get(), &ConnectivityProvider::connectionChanged);
    EXPECT_FALSE(provider->isKnown());
    advance(1999ms);
    EXPECT_FALSE(provider->isKnown());
    advance(1ms);
    EXPECT_EQ(provider->hasConnection(), false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(provider->isPolling());

    // The network comes back: the first poll step that resolves reports it
    // and the poll stops.
    resolver.mode = FakeResolver::Mode::Found;
    advance(3s);
    EXPECT_EQ(provider->hasConnection(), true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(provider->isPolling());
    // A late answer of the abandoned look-up changes nothing.
    emit resolver.gate->opened();
    settle();
    EXPECT_EQ(provider->hasConnection(), true);
}

TEST_F(ConnectivityProviderTest, ChangesAreCheckedAfterAWaitAndOverlappingOnesIgnored)
{
    auto provider = start();
    ASSERT_EQ(provider->hasConnection(), true);
    QSignalSpy changed(provider.get(), &ConnectivityProvider::connectionChanged);
    resolver.hosts.clear();

    resolver.mode = FakeResolver::Mode::Fail;
    source.report(QStringLiteral("none"));
    advance(1s);
    source.report(QStringLiteral("online wifi")); // ignored: a check is running
    advance(1999ms);
    EXPECT_TRUE(resolver.hosts.isEmpty());
    advance(1ms);
    EXPECT_EQ(resolver.hosts.size(), 1);
    EXPECT_EQ(provider->hasConnection(), false);
    EXPECT_EQ(changed.count(), 1);
    // While polling, changes are ignored too.
    source.report(QStringLiteral("online ethernet"));
    advance(2s);
    EXPECT_EQ(resolver.hosts.size(), 1);
}

TEST_F(ConnectivityProviderTest, EqualReportsInARowCountOnce)
{
    auto provider = start();
    resolver.hosts.clear();
    source.report(QStringLiteral("online wifi"));
    advance(3s);
    source.report(QStringLiteral("online wifi"));
    advance(3s);
    EXPECT_EQ(resolver.hosts.size(), 1);
    EXPECT_EQ(provider->hasConnection(), true);
}

TEST_F(ConnectivityProviderTest, TheCheckedHostComesFromClientThenLastServerThenDefault)
{
    struct Case {
        QUrl homeserver;
        std::optional<QString> lastUsage;
        QString expected;
    };
    const Case cases[] = {
        {QUrl(QStringLiteral("https://hs.test:8448")), QStringLiteral("https://last.test"), QStringLiteral("hs.test")},
        {QUrl(), QStringLiteral("https://last.test/path"), QStringLiteral("last.test")},
        {QUrl(), QStringLiteral("last.test:8448"), QStringLiteral("last.test")},
        {QUrl(), QStringLiteral("plain.test"), QStringLiteral("plain.test")},
        {QUrl(), std::nullopt, QStringLiteral("default.test")},
    };
    for (const Case &c : cases) {
        if (c.lastUsage)
            preferences->setValue(AppSettingsRepository::lastUsageServerKey, *c.lastUsage);
        else
            preferences->remove(AppSettingsRepository::lastUsageServerKey);
        resolver.hosts.clear();
        auto provider = start(c.homeserver);
        EXPECT_EQ(resolver.hosts, QStringList{c.expected}) << c.expected.toStdString();
    }
}

// A homeserver whose syncs keep failing is unreachable although its name
// resolves: checks and polls keep it so, and the first sync that works again
// brings the connection back at once.
TEST_F(ConnectivityProviderTest, ASilentHomeserverIsOfflineUntilItsSyncsWorkAgain)
{
    auto provider = start();
    ASSERT_EQ(provider->hasConnection(), true);
    QSignalSpy changed(provider.get(), &ConnectivityProvider::connectionChanged);

    provider->setHomeserverAnswering(false);
    EXPECT_TRUE(provider->isOffline());
    EXPECT_EQ(changed.count(), 1);
    source.report(QStringLiteral("online wifi"));
    advance(3s);
    advance(3s);
    advance(3s);
    EXPECT_TRUE(provider->isOffline()) << "a resolving name does not bring a silent server back";
    EXPECT_EQ(changed.count(), 1);

    provider->setHomeserverAnswering(true);
    EXPECT_EQ(provider->hasConnection(), true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(provider->isPolling());
    provider->setHomeserverAnswering(true);
    EXPECT_EQ(changed.count(), 2) << "only changes are announced";
}

TEST_F(ConnectivityProviderTest, DisposingStopsPollingAndListening)
{
    resolver.mode = FakeResolver::Mode::Fail;
    auto provider = start();
    ASSERT_TRUE(provider->isPolling());
    provider->dispose();
    EXPECT_FALSE(provider->isPolling());
    resolver.hosts.clear();
    source.report(QStringLiteral("online wifi"));
    advance(10s);
    EXPECT_TRUE(resolver.hosts.isEmpty());
}

// Only the system's own report of no network at all counts as no network:
// a server that does not resolve, or a system that cannot tell, does not.
TEST_F(ConnectivityProviderTest, NoNetworkFollowsTheSystemsReportAlone)
{
    resolver.mode = FakeResolver::Mode::Fail;
    auto provider = start();
    ASSERT_TRUE(provider->isOffline());
    EXPECT_FALSE(provider->hasNoNetwork()) << "an unresolved server is not a missing network";
    QSignalSpy changed(provider.get(), &ConnectivityProvider::networkChanged);
    const struct {
        const char *kinds;
        bool none;
    } reports[] = {{"none", true}, {"none ethernet", true}, {"unknown", false}, {"local wifi", false},
                   {"none", true}, {"online ethernet", false}};
    for (const auto &report : reports) {
        source.report(QString::fromLatin1(report.kinds));
        EXPECT_EQ(provider->hasNoNetwork(), report.none) << report.kinds;
    }
    EXPECT_EQ(changed.count(), 4) << "only changes are announced";
}

TEST(ConnectivityDefaultHost, FollowsItsSettingThenTheProductPreset)
{
    QTemporaryDir dir;
    QSettings prefs(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    EXPECT_EQ(ConnectivityProvider::defaultHostFrom(prefs), QStringLiteral("quelt.chat"));
    prefs.setValue(QStringLiteral("server_preset_quelt_chat_domain"), QStringLiteral("preset.test"));
    EXPECT_EQ(ConnectivityProvider::defaultHostFrom(prefs), QStringLiteral("preset.test"));
    prefs.setValue(ConnectivityProvider::defaultHostKey, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ConnectivityProvider::defaultHostFrom(prefs), QStringLiteral("127.0.0.1"));
}

#include "ConnectivityProviderTest.moc"
