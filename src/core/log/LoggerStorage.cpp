#include "LoggerStorage.h"

#include "Logger.h"

#include <Redaction.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <stdexcept>

namespace quelt {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Nesting depth of the sink on this thread: a failure report made inside the
// sink is itself a record that comes back here, and a second failure at that
// depth is only printed, so a persistent write error cannot recurse.
thread_local int t_sinkDepth = 0;

} // namespace

const QSet<QString> &LoggerStorage::excludedLoggers()
{
    static const QSet<QString> names{QStringLiteral("quelt.wallet.polling")};
    return names;
}

LoggerStorage &LoggerStorage::instance()
{
    static LoggerStorage *storage = new LoggerStorage();
    return *storage;
}

LoggerStorage::DocumentsPath LoggerStorage::defaultDocumentsPath()
{
    return []() -> std::optional<QString> {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

LoggerStorage::ConsolePrinter LoggerStorage::defaultConsolePrinter()
{
    // Straight to stderr, not through qDebug: the framework hook listens there
    // and would feed the line back into the logger.
    return [](const QString &text) {
        // One write per record, so records of several threads do not mix.
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
}

LoggerStorage::LoggerStorage(DocumentsPath documentsPath, ConsolePrinter console, QObject *parent)
    : QObject(parent), m_documentsPath(std::move(documentsPath)), m_console(std::move(console))
{
}

LoggerStorage::~LoggerStorage()
{
    if (m_listenerId)
        Logger::removeListener(m_listenerId);
}

void LoggerStorage::init(std::shared_ptr<QSettings> settings)
{
    if (m_settings)
        throw std::logic_error("LoggerStorage::init called twice");
    if (!settings)
        throw std::invalid_argument("LoggerStorage::init needs a preferences store");
    m_settings = std::move(settings);
    const bool enabled = m_settings->value(enabledKey, false).toBool();
    {
        QMutexLocker lock(&m_mutex);
        m_enabled = enabled;
    }
    if (enabled)
        prepareFile();
    m_listenerId = Logger::addListener([this](const LogRecord &record) { write(record); });
}

QStringList LoggerStorage::logs() const
{
    QMutexLocker lock(&m_mutex);
    return m_logs;
}

bool LoggerStorage::isEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_enabled;
}

std::optional<QString> LoggerStorage::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}

bool LoggerStorage::prepareFile()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_filePath)
            return true;
    }
    std::optional<QString> folder;
    try {
        folder = m_documentsPath ? m_documentsPath() : std::nullopt;
    } catch (const std::exception &e) {
        Logger::error(e);
        folder.reset();
    }
    if (!folder || folder->isEmpty())
        return false;
    const QString path = *folder + QLatin1Char('/') + fileName;
    // A file left by an older build may be readable by others: tighten it.
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, kOwnerOnly);
    const QString line = QStringLiteral("Open logs file: ") + path;
    {
        QMutexLocker lock(&m_mutex);
        m_filePath = path;
        keep(line);
    }
    m_console(line);
    return true;
}

void LoggerStorage::write(const LogRecord &record)
{
    ++t_sinkDepth;
    try {
        const QString text = Redaction::scrubBounded(formatLogRecord(record), maxRecordChars);
        m_console(text);
        if (!excludedLoggers().contains(record.loggerName)) {
            bool toFile = false;
            {
                QMutexLocker lock(&m_mutex);
                keep(text);
                toFile = m_enabled && m_filePath.has_value();
            }
            if (toFile)
                append(text + QStringLiteral("\r\n"));
        }
    } catch (const std::exception &e) {
        reportFailure(QString::fromUtf8(e.what()));
    }
    --t_sinkDepth;
}

void LoggerStorage::keep(const QString &text)
{
    m_logs << text;
    m_logChars += text.size();
    while (m_logs.size() > 1 && (m_logs.size() > maxRecords || m_logChars > maxChars)) {
        m_logChars -= m_logs.first().size();
        m_logs.removeFirst();
    }
}

void LoggerStorage::append(const QString &text)
{
    // One writer at a time keeps records whole and in publishing order.
    QMutexLocker lock(&m_mutex);
    if (!m_filePath)
        return;
    QFile file(*m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly)) {
        const QString error = file.errorString();
        lock.unlock();
        reportFailure(QStringLiteral("Cannot open the log file: ") + error);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    lock.unlock();
    if (!ok)
        reportFailure(QStringLiteral("Cannot write the log file: ") + error);
}

void LoggerStorage::reportFailure(const QString &what)
{
    if (t_sinkDepth > 1) {
        m_console(QStringLiteral("[LoggerStorage] ") + what);
        return;
    }
    Logger::error(what);
}

void LoggerStorage::enable()
{
    if (m_settings) {
        m_settings->setValue(enabledKey, true);
        m_settings->sync();
    }
    prepareFile();
    {
        QMutexLocker lock(&m_mutex);
        if (m_enabled)
            return;
        m_enabled = true;
    }
    emit enabledChanged(true);
}

void LoggerStorage::disable()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_enabled;
        m_enabled = false;
    }
    if (m_settings) {
        m_settings->setValue(enabledKey, false);
        m_settings->sync();
    }
    if (changed)
        emit enabledChanged(false);
}

void LoggerStorage::clean()
{
    bool hadHandle = filePath().has_value();
    if (!hadHandle && !prepareFile())
        return;
    QMutexLocker lock(&m_mutex);
    const QString path = *m_filePath;
    if (!hadHandle && !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) {
        const QString error = file.errorString();
        lock.unlock();
        reportFailure(QStringLiteral("Cannot clean the log file: ") + error);
    }
}

std::optional<QByteArray> LoggerStorage::readFile() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_filePath)
        return std::nullopt;
    QFile file(*m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace quelt
