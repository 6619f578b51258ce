#pragma once

// Runs the npm peers of tests/peers/ with the machine's Node.js.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace quelt::test {

// One run of a peer script that prints one JSON object.
inline QJsonObject runNodeScript(const QString &script, const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("node"), QStringList{script} + args);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return QJsonObject{{"error", QString::fromUtf8(process.readAllStandardError())}};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// A long-running peer that prints one JSON line when it is ready and stops
// when its standard input closes. A peer that takes commands answers each
// line written to it with one line.
class NodeService {
public:
    NodeService(const QString &script, const QStringList &args)
    {
        m_process.start(QStringLiteral("node"), QStringList{script} + args);
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(60'000);
        m_ready = QJsonDocument::fromJson(m_process.readLine()).object();
        if (m_ready.isEmpty())
            m_error = QString::fromUtf8(m_process.readAllStandardError());
    }
    ~NodeService()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }

    const QJsonObject &ready() const { return m_ready; }

    // Writes one command line and waits for its answer line; {"error"}
    // when none came within `timeoutMs`.
    QJsonObject call(const QJsonObject &command, int timeoutMs = 60'000)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(timeoutMs);
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(timeoutMs))
                break;
        }
        if (!m_process.canReadLine())
            return QJsonObject{{"error", QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError())}};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QJsonObject m_ready;
    QString m_error;
};

} // namespace quelt::test
