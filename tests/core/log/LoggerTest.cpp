#include <Logger.h>

#include "QtPrinters.h"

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

// Collects the records of the root stream for one test and restores the
// process-wide levels and hooks afterwards.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::init();
        m_id = Logger::addListener([this](const LogRecord &r) { records.append(r); });
    }
    void TearDown() override
    {
        Logger::removeListener(m_id);
        Logger::setErrorReporter(nullptr);
        Logger::uninstallFrameworkErrorHook();
        Logger::root().setLevel(LogLevel::Warning);
    }
    QList<LogRecord> records;

private:
    int m_id = 0;
};

TEST_F(LoggerTest, LevelsAreHierarchical)
{
    Logger &parent = Logger::get(QStringLiteral("Hier"));
    Logger &child = Logger::get(QStringLiteral("Hier.Child"));
    Logger &grandChild = Logger::get(QStringLiteral("Hier.Child.Leaf"));
    EXPECT_EQ(&Logger::get(QStringLiteral("Hier.Child")), &child);
    EXPECT_EQ(child.parent(), &parent);
    EXPECT_EQ(parent.parent(), &Logger::root());

    // Root at WARNING after init; children inherit it.
    EXPECT_EQ(grandChild.level(), LogLevel::Warning);
    grandChild.info(QStringLiteral("dropped"));
    grandChild.warning(QStringLiteral("kept"));

    // A component that traces sets its own logger to ALL; its children follow.
    child.setLevel(LogLevel::All);
    grandChild.finest(QStringLiteral("traced"));
    parent.info(QStringLiteral("parent still at WARNING"));
    child.setLevel(std::nullopt);
    grandChild.info(QStringLiteral("inherits again"));

    QStringList messages;
    for (const LogRecord &r : records)
        messages << r.loggerName + QLatin1Char(':') + r.message;
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Hier.Child.Leaf:kept"), QStringLiteral("Hier.Child.Leaf:traced")}));
    EXPECT_EQ(records[1].level, LogLevel::Finest);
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
    Logger::installFrameworkErrorHook();
    Logger::installFrameworkErrorHook(); // a second install keeps one hook

    qWarning("binding loop detected");
    qCritical("cannot load component");
    qDebug("plain debug output");
    qInfo("plain info output");

    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].message, QStringLiteral("Qt error"));
    EXPECT_EQ(records[0].error, std::optional<QString>(QStringLiteral("binding loop detected")));
    EXPECT_EQ(records[1].error, std::optional<QString>(QStringLiteral("cannot load component")));
    EXPECT_EQ(reporter.reports.size(), 2);

    Logger::uninstallFrameworkErrorHook();
    qWarning("after uninstall");
    EXPECT_EQ(records.size(), 2);
}

// Lines that go on to the console rather than into the log (debug and info a
// user switched on) are scrubbed on the way too.
QStringList *g_passedOn = nullptr;

TEST_F(LoggerTest, FrameworkLinesPassedToTheConsoleAreScrubbed)
{
    QStringList passedOn;
    g_passedOn = &passedOn;
    const auto outer = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { *g_passedOn << message; });
    Logger::installFrameworkErrorHook();
    qDebug("login body {\"password\":\"hunter2\"}");
    qInfo("token syt_Ym9i_abc_123 in use");
    Logger::uninstallFrameworkErrorHook();
    qInstallMessageHandler(outer);
    g_passedOn = nullptr;

    ASSERT_EQ(passedOn.size(), 2);
    EXPECT_EQ(passedOn[0], QStringLiteral("login body {\"password\":\"<redacted>\"}"));
    EXPECT_EQ(passedOn[1], QStringLiteral("token <redacted> in use"));
    EXPECT_TRUE(records.isEmpty());
}

} // namespace
} // namespace quelt
