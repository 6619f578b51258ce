#include <CrashReportClient.h>
#include <LoggingStartup.h>
#include <ReportsManager.h>

#include "QtPrinters.h"

#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

Q_LOGGING_CATEGORY(lcStartupTest, "quelt.test.startup")

class FakeClient : public ICrashReportClient {
public:
    bool enabled = true;
    QStringList captured;
    bool isEnabled() const override { return enabled; }
    void captureException(const QString &error, const QString &) override { captured << error; }
};

class ReportsManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<QSettings> settings()
    {
        return std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
    QTemporaryDir dir;
};

TEST_F(ReportsManagerTest, DisabledUntilLoadedThenFollowsStoredFlag)
{
    const std::pair<std::optional<bool>, bool> cases[] = {{std::nullopt, false}, {true, true}, {false, false}};
    for (const auto &[stored, expected] : cases) {
        auto prefs = settings();
        prefs->clear();
        if (stored)
            prefs->setValue(ReportsManager::disabledKey, *stored);
        ReportsManager manager;
        EXPECT_TRUE(manager.disabled());
        manager.init(prefs);
        EXPECT_EQ(manager.disabled(), expected) << (stored ? int(*stored) : -1);
    }
}

TEST_F(ReportsManagerTest, ToggleIsStoredAndSurvivesARestart)
{
    auto prefs = settings();
    {
        ReportsManager manager;
        manager.init(prefs);
        QSignalSpy changed(&manager, &ReportsManager::disabledChanged);
        manager.toggleReports();
        EXPECT_TRUE(manager.disabled());
        EXPECT_EQ(changed.count(), 1);
    }
    ReportsManager restarted;
    restarted.init(settings());
    EXPECT_TRUE(restarted.disabled());
    restarted.toggleReports();
    ReportsManager again;
    again.init(settings());
    EXPECT_FALSE(again.disabled());
}

TEST_F(ReportsManagerTest, NothingIsReportedBeforeLoadOrWhileOff)
{
    auto client = std::make_shared<FakeClient>();
    ReportsManager manager;
    manager.setClient(client);
    Logger::setErrorReporter(&manager);

    Logger::error(QStringLiteral("before load"));
    // Even a flip before the load does not open the gate early.
    manager.toggleReports();
    Logger::error(QStringLiteral("flipped before load"));
    manager.init(settings());
    Logger::error(QStringLiteral("after load"));
    Logger::error(QStringLiteral("not for reports"), std::nullopt, false);
    manager.toggleReports();
    Logger::error(QStringLiteral("switched off"));
    manager.toggleReports();
    client->enabled = false;
    Logger::error(QStringLiteral("client without endpoint"));

    Logger::setErrorReporter(nullptr);
    EXPECT_EQ(client->captured, QStringList{QStringLiteral("after load")});
}

TEST_F(ReportsManagerTest, StartupWiresHandlerSwitchAndStorageInOrder)
{
    auto prefs = settings();
    prefs->setValue(LoggerStorage::enabledKey, true);
    QTemporaryDir documents;
    ReportsManager reports;
    LoggerStorage storage([&] { return std::optional<QString>(documents.path()); }, [](const QString &) {});

    LoggingStartup::run(prefs, QStringLiteral("1.0.0"), reports, storage);

    EXPECT_FALSE(reports.disabled());
    // No endpoint is set: the client is there but sends nothing.
    ASSERT_NE(reports.client(), nullptr);
    EXPECT_FALSE(reports.client()->isEnabled());
    EXPECT_FALSE(reports.canReport());
    // The framework's warnings reach the storage (and its file) as records.
    qWarning("a framework warning");
    EXPECT_TRUE(storage.logs().last().contains(QStringLiteral("Qt error\r\na framework warning")));
    EXPECT_TRUE(storage.readFile().value_or(QByteArray()).contains("a framework warning"));
    // So do the app's own categories, named after the category.
    qCWarning(lcStartupTest) << "an app warning";
    EXPECT_TRUE(storage.logs().last().startsWith(QStringLiteral("[quelt.test.startup ")));
    EXPECT_TRUE(storage.logs().last().endsWith(QStringLiteral("WARNING]\r\nan app warning")));

    Logger::uninstallMessageHandler();
    Logger::setErrorReporter(nullptr);
}

TEST(CrashReportClientTest, EmptyEndpointSendsNothing)
{
    CrashReportClient client{QUrl()};
    EXPECT_FALSE(client.isEnabled());
    QSignalSpy finished(&client, &CrashReportClient::reportFinished);
    client.captureException(QStringLiteral("boom"), QString());
    EXPECT_EQ(finished.count(), 0);

    QSettings prefs(QTemporaryDir().filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
    EXPECT_TRUE(CrashReportClient::endpointFrom(prefs).isEmpty());
}

TEST(CrashReportClientTest, PostsARedactedReportToTheEndpoint)
{
    QHttpServer server;
    QByteArray received;
    server.route(QStringLiteral("/report"), QHttpServerRequest::Method::Post, [&](const QHttpServerRequest &request) {
        received = request.body();
        return QHttpServerResponse(QHttpServerResponse::StatusCode::Ok);
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);

    CrashReportClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/report").arg(port)), QStringLiteral("1.4.2"));
    ASSERT_TRUE(client.isEnabled());
    QSignalSpy finished(&client, &CrashReportClient::reportFinished);
    client.captureException(QStringLiteral("request failed: ?access_token=syt_abc_def"), QStringLiteral("#0 sync"));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());

    const QJsonObject body = QJsonDocument::fromJson(received).object();
    EXPECT_EQ(body[QStringLiteral("error")].toString(), QStringLiteral("request failed: ?access_token=<redacted>"));
    EXPECT_EQ(body[QStringLiteral("stackTrace")].toString(), QStringLiteral("#0 sync"));
    EXPECT_EQ(body[QStringLiteral("release")].toString(), QStringLiteral("1.4.2"));
}

} // namespace
} // namespace quelt
