#include "AppComposition.h"
#include "AppLinksService.h"
#include "AppStartup.h"
#include "AuthScreens.h"
#include "Clock.h"
#include "CompiledAhead.h"
#include "DesktopWebAuthFlow.h"
#include "FreedMemory.h"
#include "LinkInbox.h"
#include "Matrix.h"
#include "QuitSignals.h"
#include "StartupMarks.h"
#include "StartupTrace.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QCoroTask>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <memory>

int main(int argc, char *argv[])
{
    quelt::matrix::markStartup("main");
    const quelt::SceneRenderer renderer = quelt::prepareApplicationProcess();
    QGuiApplication app(argc, argv);
    quelt::nameApplication();

    auto preferences = std::make_shared<QSettings>();

    // Started by the browser at the end of single sign-on: hand the address
    // to the instance that waits for it, and end.
    const QString inbox = quelt::AppComposition::inboxName(*preferences);
    const QString ssoScheme = quelt::AuthScreens::callbackScheme(
        preferences->value(quelt::AuthScreens::callbackSchemeKey).toString());
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!quelt::DesktopWebAuthFlow::isCallbackArgument(arguments[i], ssoScheme))
            continue;
        const bool taken = QCoro::waitFor(
            quelt::DesktopWebAuthFlow::handOver(inbox, QUrl(arguments[i], QUrl::StrictMode), quelt::Clock::system()));
        return taken ? 0 : 1;
    }
    // Started by the desktop with a wallet link: the running instance takes
    // it and this one ends; with none running, this one starts and reads it.
    std::optional<QUrl> startLink;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!quelt::AppComposition::isAppLinkArgument(arguments[i], *preferences))
            continue;
        const std::optional<QByteArray> answer = QCoro::waitFor(quelt::background::LinkInbox::handOver(
            inbox, quelt::background::LinkInbox::linkChannel, arguments[i].toUtf8(), quelt::Clock::system()));
        if (answer)
            return *answer == QByteArray("taken") ? 0 : 1;
        startLink = QUrl(arguments[i], QUrl::StrictMode);
        break;
    }

    quelt::matrix::markStartup("composition");
    quelt::AppComposition composition(preferences);
    quelt::matrix::markStartup("composed");
    if (startLink)
        composition.appLinks().deliver(*startLink);
    if (const std::optional<int> cannotStart = composition.load(renderer))
        return *cannotStart;
    quelt::matrix::markStartup("loaded");
    // Compiling the views and reading the account leave memory free behind
    // them: once the start has settled, drop the script objects and the
    // compiled views only the start used (the start-up and sign-in screens,
    // built again from the program's compiled code should one be needed),
    // then hand the freed memory back.
    QTimer::singleShot(std::chrono::seconds(5), &app, [&composition] {
        composition.engine().collectGarbage();
        quelt::nav::CompiledAhead::finishAll(composition.engine());
        composition.engine().trimComponentCache();
        quelt::releaseFreedMemory();
    });
    // Start-up milestones for the app benchmark, only when asked for.
    std::unique_ptr<quelt::StartupTrace> trace;
    if (quelt::StartupTrace::requested())
        trace = std::make_unique<quelt::StartupTrace>(
            qobject_cast<QQuickWindow *>(composition.engine().rootObjects().value(0)), composition.startup(),
            quelt::Matrix::instance());
    // Asked to end by the system (log-out, shutdown, a terminal's Ctrl+C):
    // close as when the window is closed.
    quelt::QuitSignals quitSignals;
    return app.exec();
}
