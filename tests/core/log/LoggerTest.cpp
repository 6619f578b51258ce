#include <Logger.h>

#include "QtPrinters.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quelt {
namespace {

class RecordingReporter : public IErrorReporter {
public:
    bool allowed = true;
    QList<std::pair<QString, QString>> reports;
    bool canReport() const override { return allowed; }
    void report(const QString &error, const QString &stack) override { reports.append({error, stack}); }
};

Q_LOGGING_CATEGORY(lcTracing, "quelt.test.tracing")
Q_LOGGING_CATEGORY(lcQuiet, "quelt.test.quiet", QtWarningMsg)
Q_LOGGING_CATEGORY(lcThirdParty, "vendor.widget")

// Collects the published records for one test and restores the process-wide
// handler and reporter afterwards.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { m_id = Logger::addListener([this](const LogRecord &r) { records.append(r); }); }
    void TearDown() override
    {
        Logger::removeListener(m_id);
        Logger::setErrorReporter(nullptr);
        Logger::uninstallMessageHandler();
    }
    QList<LogRecord> records;

private:
    int m_id = 0;
};

QStringList *g_passedOn = nullptr;

// App categories become records named after the category, at the level of
// the message; their debug lines are console prints only; what a category
// does not record never arrives; the framework's debug and info lines are
// not records at all.
TEST_F(LoggerTest, AppCategoriesBecomeRecordsAtTheirLevel)
{
    RecordingReporter reporter;
    Logger::setErrorReporter(&reporter);
    QStringList passedOn;
    g_passedOn = &passedOn;
    const auto outer = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { *g_passedOn << message; });
    Logger::installMessageHandler();

    qCDebug(lcTracing) << "traced";
    qCInfo(lcTracing) << "step done";
    qCWarning(lcTracing) << "slow answer";
    qCCritical(lcTracing) << "store lost";
    qCDebug(lcQuiet) << "dropped";
    qCInfo(lcQuiet) << "dropped too";
    qCWarning(lcQuiet) << "kept";
    qCDebug(lcThirdParty) << "a library's own line";

    QStringList seen;
    for (const LogRecord &r : records)
        seen << r.loggerName + QLatin1Char(' ') + r.level.text() + QLatin1Char(' ') + r.message;
    EXPECT_EQ(seen, (QStringList{"quelt.test.tracing INFO step done", "quelt.test.tracing WARNING slow answer",
                                 "quelt.test.tracing SEVERE store lost", "quelt.test.quiet WARNING kept"}));
    EXPECT_EQ(passedOn, (QStringList{"traced", "a library's own line"}));
    // The app's own warnings are log records, not crash reports.
    EXPECT_TRUE(reporter.reports.isEmpty());

    Logger::uninstallMessageHandler();
    qInstallMessageHandler(outer);
    g_passedOn = nullptr;
    qCWarning(lcTracing) << "after uninstall";
    EXPECT_EQ(records.size(), 4);
}

TEST_F(LoggerTest, ErrorReportsWhenAllowedThenLogsAWarningOnRoot)
{
    RecordingReporter reporter;
    Logger::setErrorReporter(&reporter);

    Logger::error(QStringLiteral("disk full"), QStringLiteral("#0 write"));
    Logger::error(std::runtime_error("socket closed"), std::nullopt, /*sendReport=*/false);
    reporter.allowed = false;
    Logger::error(std::make_exception_ptr(std::logic_error("bad state")));

    ASSERT_EQ(reporter.reports.size(), 1);
    EXPECT_EQ(reporter.reports[0].first, QStringLiteral("disk full"));
    EXPECT_EQ(reporter.reports[0].second, QStringLiteral("#0 write"));

    ASSERT_EQ(records.size(), 3);
    for (const LogRecord &r : records) {
        EXPECT_EQ(r.loggerName, QString());
        EXPECT_EQ(r.level, LogLevel::Warning);
        EXPECT_TRUE(r.message.isEmpty());
    }
    EXPECT_EQ(records[0].stackTrace, std::optional<QString>(QStringLiteral("#0 write")));
    EXPECT_EQ(records[1].error, std::optional<QString>(QStringLiteral("socket closed")));
    EXPECT_EQ(records[2].error, std::optional<QString>(QStringLiteral("bad state")));
}

TEST_F(LoggerTest, FrameworkWarningsBecomeQtErrorRecords)
{
    RecordingReporter reporter;
    Logger::setErrorReporter(&reporter);
    Logger::installMessageHandler();
    Logger::installMessageHandler(); // a second install keeps one handler

    qWarning("binding loop detected");
    qCritical("cannot load component");
    qDebug("plain debug output");
    qInfo("plain info output");

    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].message, QStringLiteral("Qt error"));
    EXPECT_EQ(records[0].error, std::optional<QString>(QStringLiteral("binding loop detected")));
    EXPECT_EQ(records[1].error, std::optional<QString>(QStringLiteral("cannot load component")));
    EXPECT_EQ(reporter.reports.size(), 2);

    Logger::uninstallMessageHandler();
    qWarning("after uninstall");
    EXPECT_EQ(records.size(), 2);
}

// Lines that go on to the console rather than into the log (debug and info a
// user switched on, records nobody listens to) are scrubbed on the way too.

TEST_F(LoggerTest, FrameworkLinesPassedToTheConsoleAreScrubbed)
{
    QStringList passedOn;
    g_passedOn = &passedOn;
    const auto outer = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { *g_passedOn << message; });
    Logger::installMessageHandler();
    qDebug("login body {\"password\":\"hunter2\"}");
    qInfo("token syt_Ym9i_abc_123 in use");
    Logger::uninstallMessageHandler();
    qInstallMessageHandler(outer);
    g_passedOn = nullptr;

    ASSERT_EQ(passedOn.size(), 2);
    EXPECT_EQ(passedOn[0], QStringLiteral("login body {\"password\":\"<redacted>\"}"));
    EXPECT_EQ(passedOn[1], QStringLiteral("token <redacted> in use"));
    EXPECT_TRUE(records.isEmpty());
}

// Before the log storage listens (early start-up, tools), app records and
// framework errors are not lost: they go to the console, scrubbed.
TEST(LoggerWithoutListeners, RecordsGoToTheConsoleScrubbed)
{
    QStringList passedOn;
    g_passedOn = &passedOn;
    const auto outer = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { *g_passedOn << message; });
    Logger::installMessageHandler();
    qCWarning(lcTracing).noquote() << "answer {\"access_token\":\"syt_Ym9i_abc_123\"}";
    qWarning("component failed");
    Logger::uninstallMessageHandler();
    qInstallMessageHandler(outer);
    g_passedOn = nullptr;

    EXPECT_EQ(passedOn, (QStringList{QStringLiteral("answer {\"access_token\":\"<redacted>\"}"),
                                     QStringLiteral("component failed")}));
}

} // namespace
} // namespace quelt
