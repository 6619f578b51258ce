#pragma once

#include <SntpClient.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <functional>

namespace quelt::kestrom::test {

// The application bundle's text assets the start-up reads (the token ABIs),
// as files under `folder`; answers the root to give the start-up.
inline QString bundle(const QString &folder)
{
    const QString root = folder + QStringLiteral("/bundle/");
    QDir().mkpath(root + QStringLiteral("packages/kestrom_helper/assets/abi"));
    for (const char *name : {"TokenRoot.abi.json", "TokenWallet.abi.json"}) {
        QFile file(root + QStringLiteral("packages/kestrom_helper/assets/abi/") + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"ABI version": 2, "functions": [], "events": []})");
    }
    return root;
}

inline void putTimestamp(QByteArray &packet, int at, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        packet[at + i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

inline std::uint64_t timestampAt(const QByteArray &packet, int at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(packet.at(at + i));
    return value;
}

// A well-formed server answer to `request` giving `serverMs` as both the
// receive and transmit time.
inline QByteArray serverAnswer(const QByteArray &request, qint64 serverMs)
{
    QByteArray answer(48, '\0');
    answer[0] = static_cast<char>((0 << 6) | (4 << 3) | 4);
    answer[1] = 2; // stratum
    putTimestamp(answer, 24, timestampAt(request, 40));
    putTimestamp(answer, 32, sntp::toNtpTimestamp(serverMs));
    putTimestamp(answer, 40, sntp::toNtpTimestamp(serverMs));
    return answer;
}

// An SNTP server on a loopback port the system picks, whose clock runs
// `skewMs` ahead of ours; `mutate` may spoil each answer.
class SntpFake {
public:
    SntpFake()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram request = m_socket.receiveDatagram();
                ++requests;
                QByteArray answer = serverAnswer(request.data(), QDateTime::currentMSecsSinceEpoch() + skewMs);
                if (mutate)
                    mutate(answer);
                if (silent)
                    continue;
                m_socket.writeDatagram(request.makeReply(answer));
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    SntpServer server(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) const
    {
        return SntpServer{QStringLiteral("127.0.0.1"), port(), timeout};
    }

    qint64 skewMs = 0;
    bool silent = false;
    std::function<void(QByteArray &)> mutate;
    int requests = 0;

private:
    QUdpSocket m_socket;
};

} // namespace quelt::kestrom::test
