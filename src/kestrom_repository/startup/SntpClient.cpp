#include "SntpClient.h"

#include <QCoroFuture>
#include <QCoroNetwork>
#include <QtConcurrent>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <memory>

namespace quelt::kestrom {

namespace sntp {

namespace {

constexpr qint64 kEraSeconds = 1LL << 32;
// 2020-01-01 and 2100-01-01, in milliseconds since the Unix epoch.
constexpr qint64 kEarliestServerMs = 1577836800000LL;
constexpr qint64 kLatestServerMs = 4102444800000LL;

std::uint64_t readTimestamp(const QByteArray &data, int at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(data.at(at + i));
    return value;
}

void writeTimestamp(QByteArray &data, int at, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        data[at + i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

} // namespace

std::uint64_t toNtpTimestamp(qint64 unixMs)
{
    const qint64 seconds = unixMs / 1000 + kUnixEpochInNtpSeconds - (unixMs % 1000 < 0 ? 1 : 0);
    const qint64 millis = ((unixMs % 1000) + 1000) % 1000;
    const std::uint64_t fraction = (static_cast<std::uint64_t>(millis) << 32) / 1000;
    return (static_cast<std::uint64_t>(seconds % kEraSeconds) << 32) | fraction;
}

qint64 fromNtpTimestamp(std::uint64_t timestamp)
{
    qint64 seconds = static_cast<qint64>(timestamp >> 32);
    if ((seconds & 0x80000000LL) == 0)
        seconds += kEraSeconds;
    const std::uint64_t fraction = timestamp & 0xffffffffULL;
    const qint64 millis = static_cast<qint64>((fraction * 1000 + (1ULL << 31)) >> 32);
    return (seconds - kUnixEpochInNtpSeconds) * 1000 + millis;
}

QByteArray request(qint64 transmitMs)
{
    QByteArray packet(kPacketSize, '\0');
    packet[0] = static_cast<char>((0 << 6) | (4 << 3) | 3); // no leap warning, version 4, client
    std::uint64_t transmit = toNtpTimestamp(transmitMs);
    // The low bits of the fraction are below a millisecond: random ones make
    // the echoed originate time hard to guess for an off-path sender.
    transmit = (transmit & ~0xffffULL) | (QRandomGenerator::global()->generate() & 0xffffU);
    writeTimestamp(packet, 40, transmit);
    return packet;
}

SntpAnswer parseAnswer(const QByteArray &datagram, std::uint64_t sentTransmitTimestamp)
{
    if (datagram.size() < kPacketSize)
        throw SntpError("answer of " + std::to_string(datagram.size()) + " bytes is too short");
    const auto first = static_cast<std::uint8_t>(datagram.at(0));
    const int leap = first >> 6;
    const int version = (first >> 3) & 7;
    const int mode = first & 7;
    const int stratum = static_cast<std::uint8_t>(datagram.at(1));
    if (mode != 4)
        throw SntpError("answer in mode " + std::to_string(mode) + ", not from a server");
    if (version != 3 && version != 4)
        throw SntpError("answer of protocol version " + std::to_string(version));
    if (stratum == 0)
        throw SntpError("the server refused the request (kiss-of-death)");
    if (leap == 3 || stratum > 15)
        throw SntpError("the server's clock is not synchronised");
    if (readTimestamp(datagram, 24) != sentTransmitTimestamp)
        throw SntpError("answer to another request");
    const std::uint64_t transmit = readTimestamp(datagram, 40);
    if (transmit == 0)
        throw SntpError("answer without a transmit time");
    SntpAnswer answer;
    answer.originateMs = fromNtpTimestamp(sentTransmitTimestamp);
    answer.receiveMs = fromNtpTimestamp(readTimestamp(datagram, 32));
    answer.transmitMs = fromNtpTimestamp(transmit);
    if (answer.transmitMs < kEarliestServerMs || answer.transmitMs >= kLatestServerMs)
        throw SntpError("the server's time is out of range");
    return answer;
}

qint64 offsetMs(const SntpAnswer &answer, qint64 receivedMs)
{
    return ((answer.receiveMs - answer.originateMs) + (answer.transmitMs - receivedMs)) / 2;
}

} // namespace sntp

SntpClient::SntpClient(SntpServer server, const Clock &clock) : m_server(std::move(server)), m_clock(clock) {}

QCoro::Task<qint64> SntpClient::getNtpOffset()
{
    const SntpServer server = m_server;
    const Clock *clock = &m_clock;
    QHostAddress address;
    if (!address.setAddress(server.host)) {
        // Resolving a name blocks: it runs on a worker.
        const QHostInfo info = co_await QtConcurrent::run([host = server.host] { return QHostInfo::fromName(host); });
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            throw SntpError("cannot resolve the time server " + server.host.toStdString());
        address = info.addresses().constFirst();
    }
    auto socket = std::make_unique<QUdpSocket>();
    socket->connectToHost(address, server.port);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const bool connected = co_await qCoro(socket.get()).waitForConnected(server.timeout);
        if (!connected)
            throw SntpError("cannot reach the time server: " + socket->errorString().toStdString());
    }
    const qint64 sentMs = clock->now().toMSecsSinceEpoch();
    const QByteArray packet = sntp::request(sentMs);
    const std::uint64_t sentTransmit = [&packet] {
        std::uint64_t value = 0;
        for (int i = 40; i < 48; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(packet.at(i));
        return value;
    }();
    if (socket->write(packet) != packet.size())
        throw SntpError("cannot send to the time server: " + socket->errorString().toStdString());
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const auto left = server.timeout
            - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (left.count() <= 0)
            throw SntpError("no answer from the time server within " + std::to_string(server.timeout.count()) + " ms");
        if (!socket->hasPendingDatagrams()) {
            const bool readable = co_await qCoro(socket.get()).waitForReadyRead(left);
            if (!readable)
                throw SntpError("no answer from the time server within "
                                + std::to_string(server.timeout.count()) + " ms");
        }
        if (!socket->hasPendingDatagrams())
            continue;
        const QByteArray datagram = socket->receiveDatagram().data();
        const qint64 receivedMs = clock->now().toMSecsSinceEpoch();
        const SntpAnswer answer = sntp::parseAnswer(datagram, sentTransmit);
        co_return sntp::offsetMs(answer, receivedMs);
    }
}

} // namespace quelt::kestrom
