#pragma once

#include "ReportsManager.h"

#include <LoggerStorage.h>

#include <QSettings>

#include <memory>

namespace quelt {

// The logging part of start-up, in its fixed order: the crash-report client
// behind Logger::error, the message handler that turns the app's logging
// categories and the framework's errors into log records, the opt-out
// switch, then the log storage.
class LoggingStartup {
public:
    static void run(const std::shared_ptr<QSettings> &preferences, const QString &release,
                    ReportsManager &reports = ReportsManager::instance(),
                    LoggerStorage &storage = LoggerStorage::instance());
};

} // namespace quelt
