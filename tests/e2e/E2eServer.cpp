#include "E2eServer.h"

#include "HomeserverEnv.h"

#include <QTest>

namespace quelt::test {

namespace {
bool g_started = false;
}

TestHomeserverProcess::~TestHomeserverProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished(5'000);
}

QString TestHomeserverProcess::start(const QStringList &arguments)
{
    m_process.setProgram(QStringLiteral(QUELT_TEST_HOMESERVER_BINARY));
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10'000))
        return QStringLiteral("quelt-test-homeserver did not start");
    QByteArray line;
    (void)QTest::qWaitFor(
        [&] {
            line += m_process.readAllStandardOutput();
            return line.contains('\n') || m_process.state() != QProcess::Running;
        },
        20'000);
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "listening")
        return QStringLiteral("the test homeserver said: ") + QString::fromUtf8(line);
    // Anything it prints later is not read: keep its pipe from filling.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [process = &m_process] { process->readAllStandardOutput(); });
    m_url = QUrl(QString::fromUtf8(words[1]));
    return {};
}

void E2eServer::SetUp()
{
    if (!qEnvironmentVariableIsEmpty("QUELT_TEST_HOMESERVER")) {
        // Everything this scenario's machine sends (and the other user's,
        // the same person's other machines) goes where the environment's own
        // requests go: from an address of this process's own, so that the
        // limits a server keeps per address bind each scenario as they bind
        // one user, not the whole run at once.
        qputenv("QUELT_TEST_HOMESERVER", tesths::HomeserverEnv::instance().baseUrl().toString().toUtf8());
        return;
    }
    m_server = std::make_unique<TestHomeserverProcess>();
    // Uploads as large as a generous real server takes: large files are
    // sent from disk, never held whole.
    const QString failed = m_server->start(
        {QStringLiteral("--ever-extension"), QStringLiteral("--max-upload-size"), QStringLiteral("268435456")});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    qputenv("QUELT_TEST_HOMESERVER", m_server->url().toString().toUtf8());
    g_started = true;
}

void E2eServer::TearDown() { m_server.reset(); }

QUrl E2eServer::baseUrl()
{
    return QUrl(qEnvironmentVariable("QUELT_TEST_HOMESERVER"));
}

bool E2eServer::isTestHomeserver()
{
    return g_started;
}

} // namespace quelt::test
