#pragma once

#include <Logger.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace quelt::test {

// Records everything published while it lives, the app's logging categories
// included: it installs the program's message handler for its lifetime.
// Records may come from any thread.
class LogCapture {
public:
    LogCapture()
    {
        Logger::installMessageHandler();
        m_id = Logger::addListener([this](const LogRecord &record) {
            QMutexLocker lock(&m_mutex);
            m_records.append(record);
        });
    }
    ~LogCapture()
    {
        Logger::removeListener(m_id);
        Logger::uninstallMessageHandler();
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<LogRecord> records() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }
    // Each record's message, error and stack trace, joined.
    QStringList texts() const
    {
        QStringList out;
        for (const LogRecord &record : records())
            out << record.message + QLatin1Char(' ') + record.error.value_or(QString()) + QLatin1Char(' ') +
                       record.stackTrace.value_or(QString());
        return out;
    }
    QStringList messagesOf(const QString &category) const
    {
        QStringList out;
        for (const LogRecord &record : records())
            if (record.loggerName == category)
                out << record.message;
        return out;
    }

private:
    mutable QMutex m_mutex;
    QList<LogRecord> m_records;
    int m_id = 0;
};

} // namespace quelt::test
