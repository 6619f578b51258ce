#include "LoggingStartup.h"

#include "CrashReportClient.h"

namespace quelt {

void LoggingStartup::run(const std::shared_ptr<QSettings> &preferences, const QString &release,
                         ReportsManager &reports, LoggerStorage &storage)
{
    reports.setClient(std::make_shared<CrashReportClient>(CrashReportClient::endpointFrom(*preferences), release));
    Logger::setErrorReporter(&reports);
    Logger::installMessageHandler();
    reports.init(preferences);
    storage.init(preferences);
}

} // namespace quelt
