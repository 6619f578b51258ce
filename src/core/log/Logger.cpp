#include "Logger.h"

#include <Redaction.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <climits>
#include <memory>
#include <vector>

namespace quelt {

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, Logger *> loggers;
    std::vector<std::pair<int, std::shared_ptr<Logger::Listener>>> listeners;
    int nextListenerId = 1;
    std::atomic<IErrorReporter *> reporter{nullptr};
    QtMessageHandler previousHandler = nullptr;
    bool hookInstalled = false;
};

Registry &registry()
{
    // Never destroyed: loggers are used until the very end of the process,
    // static destructors included.
    static Registry *r = new Registry;
    return *r;
}

constexpr int kNoLevel = INT_MIN;

thread_local int t_frameworkDepth = 0;

// A console line longer than this is cut (and marked).
constexpr qsizetype kMaxConsoleChars = 16 * 1024;

const LogLevel &levelByValue(int value)
{
    static const LogLevel *all[] = {&LogLevel::All,  &LogLevel::Finest,  &LogLevel::Finer,  &LogLevel::Fine,
                                    &LogLevel::Info, &LogLevel::Warning, &LogLevel::Severe, &LogLevel::Off};
    for (const LogLevel *level : all) {
        if (level->value == value)
            return *level;
    }
    return LogLevel::Info;
}

void frameworkMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Registry &r = registry();
    const bool isError = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    // A framework message raised while handling one (say, by a file write of
    // the log sink) is not fed back into the logger.
    if (isError && t_frameworkDepth == 0) {
        ++t_frameworkDepth;
        QString location;
        if (context.file)
            location = QStringLiteral("%1:%2 %3")
                           .arg(QString::fromUtf8(context.file))
                           .arg(context.line)
                           .arg(QString::fromUtf8(context.function ? context.function : ""));
        Logger::handleFrameworkError(message, location);
        --t_frameworkDepth;
        if (type != QtFatalMsg)
            return;
    }
    // What goes on to the console (debug and info lines a user turned on)
    // passes the scrubber as well: a secret must not reach stderr either.
    if (r.previousHandler)
        r.previousHandler(type, context, Redaction::scrubBounded(message, kMaxConsoleChars));
    else if (type == QtFatalMsg)
        abort();
}

} // namespace

Logger::Logger(QString name, Logger *parent)
    : m_name(std::move(name)), m_parent(parent), m_levelValue(parent ? kNoLevel : LogLevel::Info.value)
{
}

Logger &Logger::root()
{
    return get(QString());
}

Logger &Logger::get(const QString &name)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (Logger *found = r.loggers.value(name))
            return *found;
    }
    Logger *parent = nullptr;
    if (!name.isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        parent = &get(dot < 0 ? QString() : name.left(dot));
    }
    QMutexLocker lock(&r.mutex);
    if (Logger *found = r.loggers.value(name))
        return *found;
    // Loggers are never destroyed: other code keeps references for good.
    auto *logger = new Logger(name, parent);
    r.loggers.insert(name, logger);
    return *logger;
}

void Logger::init() { root().setLevel(LogLevel::Warning); }

void Logger::setLevel(std::optional<LogLevel> level)
{
    if (!level && !m_parent)
        level = LogLevel::Info;
    m_levelValue = level ? level->value : kNoLevel;
}

LogLevel Logger::level() const
{
    for (const Logger *l = this; l; l = l->m_parent) {
        const int value = l->m_levelValue.load();
        if (value != kNoLevel)
            return levelByValue(value);
    }
    return LogLevel::Info;
}

bool Logger::isLoggable(const LogLevel &level) const { return level.value >= this->level().value; }

void Logger::log(const LogLevel &level, const QString &message, const std::optional<QString> &error,
                 const std::optional<QString> &stackTrace)
{
    if (!isLoggable(level))
        return;
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = m_name;
    record.time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    record.microsecond = int(micros % 1000);
    record.error = error;
    record.stackTrace = stackTrace;
    publish(record);
}

void Logger::publish(const LogRecord &record)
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
    root().warning(QString(), error, stackTrace);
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
    IErrorReporter *reporter = registry().reporter.load();
    if (reporter && reporter->canReport())
        reporter->report(message, location);
    root().warning(QStringLiteral("Qt error"), message,
                   location.isEmpty() ? std::nullopt : std::optional<QString>(location));
}

void Logger::installFrameworkErrorHook()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.hookInstalled)
        return;
    r.hookInstalled = true;
    r.previousHandler = qInstallMessageHandler(frameworkMessageHandler);
}

void Logger::uninstallFrameworkErrorHook()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.hookInstalled)
        return;
    r.hookInstalled = false;
    qInstallMessageHandler(r.previousHandler);
    r.previousHandler = nullptr;
}

} // namespace quelt
