#include <Logger.h>
#include <LoggerStorage.h>

#include "FakeClock.h"
#include "FakeTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quelt {
namespace {

using matrix::test::Canned;
using matrix::test::drainEvents;
using matrix::test::runTask;

// A homeserver that answers every sync with a 40 MB error text: what the
// program keeps and shows of it stays small, and it is logged once.
TEST(SyncFailureLogTest, HugeErrorOfAFailedSyncIsLoggedOnceAndCut)
{
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    settings->setValue(LoggerStorage::enabledKey, true);
    QStringList console;
    const QString documents = dir.path();
    LoggerStorage storage([documents]() -> std::optional<QString> { return documents; },
                          [&console](const QString &text) { console << text; });
    storage.init(settings);
    Logger::installMessageHandler();

    const QByteArray hugeError(40 * 1024 * 1024, 'x');
    const QByteArray errorBody = R"({"errcode":"M_UNKNOWN","error":")" + hugeError + R"("})";
    matrix::test::FakeTransport transport([&](const matrix::HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().endsWith(QLatin1String("/login")))
            return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "syt_bWU_secret_1"},
                                      {"device_id", "DEV"}});
        if (request.url.path().endsWith(QLatin1String("/sync")))
            return Canned{500, errorBody, {}, false};
        return std::nullopt;
    });
    FakeClock clock;
    matrix::MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    config.clientName = QStringLiteral("test");
    {
        matrix::MatrixClient client(config, transport, clock, nullptr);
        client.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
        runTask(client.loginWithPassword(QStringLiteral("me"), QStringLiteral("hunter2"), QStringLiteral("Quelt")));
        client.startSync();
        drainEvents();
        client.stopSync();
        drainEvents();
    }
    Logger::uninstallMessageHandler();

    ASSERT_EQ(transport.requestsTo(QStringLiteral("/sync")).size(), 1);
    const QString marker(64, QLatin1Char('x'));
    int withError = 0;
    for (const QString &entry : storage.logs()) {
        EXPECT_LE(entry.size(), LoggerStorage::maxRecordChars + 100);
        if (entry.contains(marker))
            ++withError;
    }
    EXPECT_EQ(withError, 1) << storage.logs().join(QLatin1Char('\n')).left(2000).toStdString();
    EXPECT_EQ(console.filter(marker).size(), 1);
    QFile file(documents + QLatin1Char('/') + LoggerStorage::fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_LT(bytes.size(), 3 * matrix::MatrixException::maxErrorChars);
    EXPECT_EQ(bytes.count(QByteArray(64, 'x')) > 0, true);
    EXPECT_FALSE(bytes.contains("hunter2"));
    EXPECT_FALSE(bytes.contains("syt_bWU_secret_1"));
}

} // namespace
} // namespace quelt
