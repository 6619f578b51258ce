// The window-less background instance that the notification host starts:
// it connects to the host's socket and runs the notification poll.
//
//   quelt-background [--host-socket <name or path>]

#include "BackgroundLog.h"
#include "BackgroundService.h"
#include "LocalSocketMessenger.h"
#include "NotificationService.h"

#include <Clock.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <exception>

namespace {

void reportGlobalError(const QString &error)
{
    qCWarning(quelt::background::lcBackground).noquote() << "A global error has occurred:" << error;
}

int run(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption socketOption(QStringLiteral("host-socket"),
                                          QStringLiteral("Name or path of the host's local socket."),
                                          QStringLiteral("name"));
    parser.addOption(socketOption);
    parser.process(app);
    const QString serverName = parser.isSet(socketOption)
                                   ? parser.value(socketOption)
                                   : quelt::background::LocalSocketMessenger::defaultServerName();

    quelt::Clock &clock = quelt::Clock::system();
    quelt::background::LocalSocketMessenger messenger(serverName, clock);
    quelt::background::BackgroundService service(messenger);
    QNetworkAccessManager network;
    quelt::background::NotificationService notifications(service, network, clock);
    notifications.startPoll();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt-background"));
    try {
        return run(app);
    } catch (const std::exception &error) {
        reportGlobalError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportGlobalError(QStringLiteral("unknown failure"));
    }
    return 1;
}
