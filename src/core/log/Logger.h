#pragma once

#include "LogRecord.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quelt {

// Sends errors to the crash-report service. The reports manager implements it
// and decides whether anything may be sent at all.
class IErrorReporter {
public:
    virtual ~IErrorReporter() = default;
    // False while the user has switched reports off, before the switch has
    // been loaded, or when no crash-report endpoint is set.
    virtual bool canReport() const = 0;
    virtual void report(const QString &error, const QString &stackTrace) = 0;
};

// The program's one stream of log records.
//
// Code logs through Qt logging categories, one per area, named "quelt.<area>"
// (`Q_LOGGING_CATEGORY` with qCDebug/qCInfo/qCWarning/qCCritical). A category
// is declared with the lowest level it records: areas that trace record from
// debug up, every other area from warning up. QT_LOGGING_RULES overrides
// these per name or with wildcards ("quelt.matrix.*.debug=true").
//
// Once the message handler is installed, every info, warning and critical
// message of an app category becomes a record on this stream, named after its
// category; its debug messages are console prints only (scrubbed, never kept
// or saved). The framework's own warnings and errors (any other category) are
// reported like errors and become "Qt error" records. Listeners (the log storage) print, keep and save
// the records. Thread-safe; listeners run on the thread that logged.
class Logger {
public:
    using Listener = std::function<void(const LogRecord &)>;

    // The prefix that marks the program's own categories.
    static constexpr const char *appCategoryPrefix = "quelt.";

    // The listeners run in the order they were added; the returned id
    // removes the listener.
    static int addListener(Listener listener);
    static void removeListener(int id);

    // Hands the record to every listener; false when there is none (the
    // caller then prints it itself).
    static bool publish(const LogRecord &record);

    // The one error-reporting function behind every error handler: sends the
    // error to the crash-report service when `sendReport` is true and the
    // reporter allows it, then publishes a WARNING record with an empty
    // message, the error and the stack trace.
    static void error(const QString &error, const std::optional<QString> &stackTrace = std::nullopt,
                      bool sendReport = true);
    static void error(const std::exception &error, const std::optional<QString> &stackTrace = std::nullopt,
                      bool sendReport = true);
    static void error(std::exception_ptr error, const std::optional<QString> &stackTrace = std::nullopt,
                      bool sendReport = true);
    // The text form of any caught error.
    static QString describe(std::exception_ptr error);

    // Installed by the reports manager at start-up; null sends nothing.
    static void setErrorReporter(IErrorReporter *reporter);

    // Installs the process message handler described above (once; a second
    // call keeps the one handler). What nobody listens to, and what is not a
    // record at all (framework debug and info lines), goes on to the previous
    // handler, scrubbed of secrets.
    static void installMessageHandler();
    static void uninstallMessageHandler();
    // The handler's work for one framework error (exposed for tests).
    static void handleFrameworkError(const QString &message, const QString &location);
};

} // namespace quelt
