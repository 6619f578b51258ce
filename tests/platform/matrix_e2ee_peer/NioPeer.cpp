/*
 * Runs a Python script as a child process and exchanges one JSON object per line with it over its
 * standard streams. start() has to succeed before call(), which writes a command and then keeps
 * the event loop turning until a whole line has gathered in m_pending. Failures are returned as
 * answers too, carrying the tail of the error output that diagnostics() collects.
 */
#include "NioPeer.h"

#include <QJsonDocument>
#include <QTest>

namespace quelt::matrix::test {

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

NioPeer::NioPeer() : NioPeer(QStringLiteral(QUELT_NIO_PEER_SCRIPT)) {}

NioPeer::NioPeer(const QString &script)
{
    m_process.setProgram(kPython);
    m_process.setArguments({script});
}

NioPeer::~NioPeer()
{
    // A peer that never started or has already ended skips the farewell; a running one gets 10 s
    // to quit, then a kill.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("{\"cmd\": \"quit\"}\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

QString NioPeer::unavailableReason()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import nio, olm")});
    if (!probe.waitForFinished(30'000) || probe.exitCode() != 0)
        return QStringLiteral("python3-matrix-nio with python3-olm is not installed for /usr/bin/python3");
    return {};
}

bool NioPeer::start()
{
    m_process.start();
    return m_process.waitForStarted(10'000);
}

QString NioPeer::diagnostics()
{
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    return m_stderr.right(4000);
}

QJsonObject NioPeer::call(const QString &command, QJsonObject arguments, int waitMs)
{
    const auto failure = [this](const QString &why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why + QStringLiteral("\n") + diagnostics()}};
    };
    if (m_process.state() != QProcess::Running)
        return failure(QStringLiteral("the peer is not running"));
    arguments.insert(QStringLiteral("cmd"), command);
    m_process.write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');

    qsizetype newline = -1;
    const bool answered = QTest::qWaitFor(
        [&] {
            m_pending += m_process.readAllStandardOutput();
            newline = m_pending.indexOf('\n');
            // A dying child also ends the wait, so answered can be true while newline is still -1;
            // the two failure texts below rest on that difference.
            return newline >= 0 || m_process.state() != QProcess::Running;
        },
        waitMs);
    if (newline < 0)
        return failure(answered ? QStringLiteral("the peer ended") : QStringLiteral("no answer from the peer in time"));
    const QByteArray line = m_pending.left(newline);
    // Bytes after the newline stay for the next call, because a read can end in the middle of a
    // line or past it.
    m_pending.remove(0, newline + 1);
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    if (answer.isEmpty())
        return failure(QStringLiteral("not an answer: ") + QString::fromUtf8(line));
    return answer;
}

} // namespace quelt::matrix::test
