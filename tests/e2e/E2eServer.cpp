#include "E2eServer.h"

#include <QTest>

namespace quelt::test {

namespace {
bool g_started = false;
}

void E2eServer::SetUp()
{
    if (!qEnvironmentVariableIsEmpty("QUELT_TEST_HOMESERVER"))
        return;
    m_server = std::make_unique<QProcess>();
    m_server->setProgram(QStringLiteral(QUELT_TEST_HOMESERVER_BINARY));
    m_server->setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ever-extension")});
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start();
    ASSERT_TRUE(m_server->waitForStarted(10'000)) << "quelt-test-homeserver did not start";
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            line += m_server->readAllStandardOutput();
            return line.contains('\n') || m_server->state() != QProcess::Running;
        },
        20'000));
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_TRUE(words.size() == 2 && words[0] == "listening") << "the test homeserver said: " << line.toStdString();
    // Anything it prints later is not read: keep its pipe from filling.
    QObject::connect(m_server.get(), &QProcess::readyReadStandardOutput, m_server.get(),
                     [server = m_server.get()] { server->readAllStandardOutput(); });
    qputenv("QUELT_TEST_HOMESERVER", words[1]);
    g_started = true;
}

void E2eServer::TearDown()
{
    if (!m_server)
        return;
    m_server->terminate();
    if (!m_server->waitForFinished(10'000))
        m_server->kill();
    m_server->waitForFinished(5'000);
}

QUrl E2eServer::baseUrl()
{
    return QUrl(qEnvironmentVariable("QUELT_TEST_HOMESERVER"));
}

bool E2eServer::isTestHomeserver()
{
    return g_started;
}

} // namespace quelt::test
