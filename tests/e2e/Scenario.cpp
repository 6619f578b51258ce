/*
 * Looks at the account from outside the program under test. One way is a plain HTTP read with the
 * user's own token; the other is a second copy of this executable that plays an earlier device.
 * The copy gets its role, account and homeserver through environment variables, and the parent
 * judges it by how it exits. So runEarlierDevice() returns 0 only once start, sign-in and settling
 * have each succeeded.
 */
#include "Scenario.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

namespace quelt::test {

using namespace std::chrono_literals;

// An empty object stands for a status other than 200, for a timeout (no status, read as 0) and for
// a body that is no JSON object; callers cannot tell these apart.
QJsonObject readOnServer(const tesths::TestUser &user, const QString &path)
{
    QNetworkAccessManager network;
    QUrl url = E2eServer::baseUrl();
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + user.accessToken.toUtf8());
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The deletion waits for an event loop to run again, so status and body can still be read
    // below.
    reply->deleteLater();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

::testing::AssertionResult Scenario::signInOnAnotherMachine()
{
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kEarlierDeviceVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUELT_E2E_USER"), me.userId);
    environment.insert(QStringLiteral("QUELT_E2E_PASSWORD"), me.password);
    environment.insert(QStringLiteral("QUELT_TEST_HOMESERVER"), server().toString());
    other.setProcessEnvironment(environment);
    // The copy's messages on stderr land in this test's own output, the only place that tells
    // which step failed.
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QCoreApplication::applicationFilePath(), {});
    if (!other.waitForStarted(10'000))
        return ::testing::AssertionFailure() << "the other machine's program did not start";
    // Blocks without running the event loop. On a timeout the QProcess destructor kills the copy,
    // so none outlives the scenario.
    if (!other.waitForFinished(180'000))
        return ::testing::AssertionFailure() << "the other machine's program did not end";
    if (other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
        return ::testing::AssertionFailure() << "the other machine's program failed (" << other.exitCode() << ")";
    return ::testing::AssertionSuccess();
}

int runEarlierDevice()
{
    AppSession app;
    tesths::TestUser user;
    user.userId = qEnvironmentVariable("QUELT_E2E_USER");
    user.password = qEnvironmentVariable("QUELT_E2E_PASSWORD");
    const auto started = app.start();
    if (!started) {
        std::fprintf(stderr, "earlier device: %s\n", started.message());
        return 1;
    }
    const auto signedIn = app.signIn(E2eServer::baseUrl(), user.userId, user.password);
    if (!signedIn) {
        std::fprintf(stderr, "earlier device: %s\n", signedIn.message());
        return 1;
    }
    // The scenario looks for the "Saved Messages" room as soon as this process has ended, so
    // ending before the list settles could leave nothing to find.
    const auto settled = app.waitChatListSettled();
    if (!settled) {
        std::fprintf(stderr, "earlier device: %s\n", settled.message());
        return 1;
    }
    return 0;
}

} // namespace quelt::test
