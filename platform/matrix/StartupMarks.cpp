#include "StartupMarks.h"

#include <QLoggingCategory>
#include <QString>

#include <chrono>

namespace quelt::matrix {

// The same category and clock as the app's start-up trace: the benchmark
// reads both from the program's log.
Q_LOGGING_CATEGORY(lcStartupMarks, "quelt.startup", QtWarningMsg)

void markStartup(const char *milestone, qsizetype bytes)
{
    // Read at each milestone, a handful per process: cheap, and it follows
    // the environment of the moment.
    if (!qEnvironmentVariableIsSet("QUELT_STARTUP_TRACE"))
        return;
    const_cast<QLoggingCategory &>(lcStartupMarks()).setEnabled(QtInfoMsg, true);
    using namespace std::chrono;
    const double at = duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    QString line = QStringLiteral("startup-trace %1 %2").arg(QLatin1String(milestone)).arg(at, 0, 'f', 3);
    if (bytes >= 0)
        line += QStringLiteral(" bytes=%1").arg(bytes);
    qCInfo(lcStartupMarks).noquote() << line;
}

} // namespace quelt::matrix
