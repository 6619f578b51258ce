#include "Logger.h"

#include <Redaction.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace quelt {

namespace {

struct Registry {
    QMutex mutex;
    std::vector<std::pair<int, std::shared_ptr<Logger::Listener>>> listeners;
    int nextListenerId = 1;
    std::atomic<IErrorReporter *> reporter{nullptr};
    QtMessageHandler previousHandler = nullptr;
    bool handlerInstalled = false;
};

Registry &registry()
{
    // Never destroyed: records are published until the very end of the
    // process, static destructors included.
    static Registry *r = new Registry;
    return *r;
}

// Depth of the handler on this thread: a message raised while one is handled
// (say, by a file write of the log sink) is not fed back into the stream.
thread_local int t_handlerDepth = 0;

// A console line longer than this is cut (and marked).
constexpr qsizetype kMaxConsoleChars = 16 * 1024;

bool isAppCategory(const char *category)
{
    const std::size_t n = std::strlen(Logger::appCategoryPrefix);
    return category && std::strncmp(category, Logger::appCategoryPrefix, n) == 0;
}

const LogLevel &levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Fine;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevel::Severe;
    }
    return LogLevel::Info;
}

LogRecord makeRecord(const LogLevel &level, const QString &message, const QString &loggerName)
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = loggerName;
    record.time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    record.microsecond = int(micros % 1000);
    return record;
}

QString locationOf(const QMessageLogContext &context)
{
    if (!context.file)
        return QString();
    return QStringLiteral("%1:%2 %3")
        .arg(QString::fromUtf8(context.file))
        .arg(context.line)
        .arg(QString::fromUtf8(context.function ? context.function : ""));
}

bool reportFrameworkError(const QString &message, const QString &location)
{
    IErrorReporter *reporter = registry().reporter.load();
    if (reporter && reporter->canReport())
        reporter->report(message, location);
    LogRecord record = makeRecord(LogLevel::Warning, QStringLiteral("Qt error"), QString());
    record.error = message;
    if (!location.isEmpty())
        record.stackTrace = location;
    return Logger::publish(record);
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // What goes on to the console passes the scrubber as well: a secret
    // must not reach stderr either.
    QtMessageHandler previous = registry().previousHandler;
    if (previous)
        previous(type, context, Redaction::scrubBounded(message, kMaxConsoleChars));
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool nested = t_handlerDepth > 0;
    ++t_handlerDepth;
    bool published = false;
    if (!nested) {
        if (isAppCategory(context.category)) {
            // Debug lines are console prints, not records: they are neither
            // kept for the logs screen nor saved.
            if (type != QtDebugMsg)
                published = Logger::publish(makeRecord(levelOf(type), message, QString::fromUtf8(context.category)));
        } else if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
            published = reportFrameworkError(message, locationOf(context));
        }
    }
    --t_handlerDepth;
    // A fatal message always reaches the console too: the process ends
    // right after it.
    if (!published || type == QtFatalMsg)
        passOn(type, context, message);
}

} // namespace

bool Logger::publish(const LogRecord &record)
{
    Registry &r = registry();
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        QMutexLocker lock(&r.mutex);
        for (const auto &entry : r.listeners)
            listeners.push_back(entry.second);
    }
    for (const auto &listener : listeners)
        (*listener)(record);
    return !listeners.empty();
}

int Logger::addListener(Listener listener)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const int id = r.nextListenerId++;
    r.listeners.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void Logger::removeListener(int id)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    std::erase_if(r.listeners, [id](const auto &entry) { return entry.first == id; });
}

void Logger::setErrorReporter(IErrorReporter *reporter) { registry().reporter = reporter; }

void Logger::error(const QString &error, const std::optional<QString> &stackTrace, bool sendReport)
{
    if (sendReport) {
        IErrorReporter *reporter = registry().reporter.load();
        if (reporter && reporter->canReport())
            reporter->report(error, stackTrace.value_or(QString()));
    }
    LogRecord record = makeRecord(LogLevel::Warning, QString(), QString());
    record.error = error;
    record.stackTrace = stackTrace;
    publish(record);
}

void Logger::error(const std::exception &error, const std::optional<QString> &stackTrace, bool sendReport)
{
    Logger::error(QString::fromUtf8(error.what()), stackTrace, sendReport);
}

void Logger::error(std::exception_ptr error, const std::optional<QString> &stackTrace, bool sendReport)
{
    Logger::error(describe(error), stackTrace, sendReport);
}

QString Logger::describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void Logger::handleFrameworkError(const QString &message, const QString &location)
{
    reportFrameworkError(message, location);
}

void Logger::installMessageHandler()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.handlerInstalled)
        return;
    r.handlerInstalled = true;
    r.previousHandler = qInstallMessageHandler(messageHandler);
}

void Logger::uninstallMessageHandler()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.handlerInstalled)
        return;
    r.handlerInstalled = false;
    qInstallMessageHandler(r.previousHandler);
    r.previousHandler = nullptr;
}

} // namespace quelt
