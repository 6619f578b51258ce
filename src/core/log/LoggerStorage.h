#pragma once

#include "LogRecord.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

// Keeps the recent log records in memory for the logs screen and, while the user
// has log saving on, appends it to the log file "quelt_log.txt" in the
// documents folder. Every record passes the redaction scrubber first, so a
// secret that slipped into a message reaches neither the console, the screen
// nor the file.
class LoggerStorage : public QObject {
    Q_OBJECT
public:
    using DocumentsPath = std::function<std::optional<QString>()>;
    using ConsolePrinter = std::function<void(const QString &)>;

    static inline const QString enabledKey = QStringLiteral("quelt_logs_enabled");
    // The in-memory list is a ring: the oldest records go once either bound
    // is passed, so a long session or a flood of records cannot fill memory.
    static constexpr qsizetype maxRecords = 10'000;
    static constexpr qsizetype maxChars = 4 * 1024 * 1024;
    // One record is cut (and marked) beyond this length before it reaches
    // the console, the list or the file.
    static constexpr qsizetype maxRecordChars = 16 * 1024;
    static inline const QString fileName = QStringLiteral("quelt_log.txt");
    // Records of these categories go to the console only: "quelt.wallet.polling"
    // is the category of the wallet layer's busy polling queue
    // (RefreshPollingQueue).
    static const QSet<QString> &excludedLoggers();

    // The process-wide storage, made on first use.
    static LoggerStorage &instance();

    // `documentsPath` yields the documents folder or nothing when there is
    // none; `console` prints one text to the debug console.
    explicit LoggerStorage(DocumentsPath documentsPath = defaultDocumentsPath(),
                           ConsolePrinter console = defaultConsolePrinter(), QObject *parent = nullptr);
    ~LoggerStorage() override;

    // Reads the saving switch from the preferences store, prepares the file
    // when saving is on and starts keeping records (earlier ones are not
    // kept). Only once: a second call throws std::logic_error.
    void init(std::shared_ptr<QSettings> settings);

    QStringList logs() const;
    bool isEnabled() const;
    // The log file's path once it has been prepared.
    std::optional<QString> filePath() const;

    // Saving on: stores the switch, prepares the file, then appends every
    // later record.
    void enable();
    // Saving off at once, then stores the switch.
    void disable();
    // Empties the log file (the in-memory list stays as it is).
    void clean();
    // The whole log file, or nothing when there is none.
    std::optional<QByteArray> readFile() const;

    // The sink itself; public so that tests can feed records directly.
    void write(const LogRecord &record);

    static DocumentsPath defaultDocumentsPath();
    static ConsolePrinter defaultConsolePrinter();

signals:
    void enabledChanged(bool enabled);

private:
    bool prepareFile();
    void append(const QString &text);
    void reportFailure(const QString &what);
    // Appends under the lock and drops the oldest entries beyond the bounds.
    void keep(const QString &text);

    DocumentsPath m_documentsPath;
    ConsolePrinter m_console;
    std::shared_ptr<QSettings> m_settings;
    int m_listenerId = 0;

    mutable QMutex m_mutex;
    QStringList m_logs;
    qsizetype m_logChars = 0;
    std::optional<QString> m_filePath;
    bool m_enabled = false;
};

} // namespace quelt
