#pragma once

// A TURN server of our own on the loopback interface for a test's calls:
// Debian's coturn with the TURN REST shared secret, as homeservers hand out
// credentials for it. Header only. `start()` answers false when coturn is
// not installed or does not come up; the test then says so and skips.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace quelt::test {

class TurnServer {
public:
    ~TurnServer() { stop(); }

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        if (program.isEmpty() || !m_dir.isValid())
            return false;
        m_secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        m_port = freeUdpPort();
        // Relay ports of its own, so two servers on one machine never meet.
        const quint16 relayLow = 40000 + quint16(QRandomGenerator::system()->bounded(200)) * 100;
        const QStringList args{QStringLiteral("-n"),
                               QStringLiteral("--listening-ip=127.0.0.1"),
                               QStringLiteral("--relay-ip=127.0.0.1"),
                               QStringLiteral("--listening-port=%1").arg(m_port),
                               QStringLiteral("--min-port=%1").arg(relayLow),
                               QStringLiteral("--max-port=%1").arg(relayLow + 99),
                               QStringLiteral("--use-auth-secret"),
                               QStringLiteral("--static-auth-secret=") + QString::fromLatin1(m_secret),
                               QStringLiteral("--realm=quelt.test"),
                               QStringLiteral("--no-tls"),
                               QStringLiteral("--no-dtls"),
                               QStringLiteral("--no-cli"),
                               QStringLiteral("--no-tcp-relay"),
                               // Both ends of a test call are on this machine.
                               QStringLiteral("--allow-loopback-peers"),
                               QStringLiteral("--log-file=stdout"),
                               QStringLiteral("--simple-log"),
                               QStringLiteral("--pidfile=") + m_dir.filePath(QStringLiteral("turnserver.pid")),
                               QStringLiteral("--userdb=") + m_dir.filePath(QStringLiteral("turndb"))};
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000))
            return false;
        return answersStun();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString uri() const { return QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(m_port); }
    QByteArray sharedSecret() const { return m_secret; }
    QByteArray output() { return m_process.readAll(); }

private:
    static quint16 freeUdpPort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        return probe.localPort();
    }

    // Ready once a STUN binding request is answered (RFC 5389: a 20-byte
    // header with the magic cookie and a transaction id).
    bool answersStun()
    {
        QUdpSocket socket;
        QByteArray request(20, '\0');
        request[1] = 0x01;
        const char cookie[] = {0x21, 0x12, char(0xA4), 0x42};
        request.replace(4, 4, QByteArray(cookie, 4));
        for (int i = 8; i < 20; ++i)
            request[i] = char(QRandomGenerator::global()->bounded(256));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            socket.writeDatagram(request, QHostAddress::LocalHost, m_port);
            if (socket.waitForReadyRead(200)) {
                const QByteArray answer = socket.receiveDatagram().data();
                if (answer.size() >= 20 && answer.mid(8, 12) == request.mid(8, 12))
                    return true;
            }
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_secret;
    quint16 m_port = 0;
};

} // namespace quelt::test
