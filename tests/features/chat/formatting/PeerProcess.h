#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>

// Runs one of the composer's peers (Python, or Node for a .js script) over a
// batch of JSON lines and returns its answer lines (empty when the peer could
// not run).
inline QList<QByteArray> runComposerPeer(const QString &script, const QList<QByteArray> &lines)
{
    QProcess process;
    const QString path = QStringLiteral(QUELT_COMPOSER_PEERS_DIR "/") + script;
    if (script.endsWith(QLatin1String(".js")))
        process.start(QStringLiteral("node"), {path});
    else
        process.start(QStringLiteral("/usr/bin/python3"), {path});
    if (!process.waitForStarted(10000))
        return {};
    for (const QByteArray &line : lines) {
        process.write(line);
        process.write("\n");
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return {};
    QList<QByteArray> out = process.readAllStandardOutput().split('\n');
    while (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}
