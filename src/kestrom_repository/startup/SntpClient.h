#pragma once

#include <Clock.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace quelt::kestrom {

// A measurement that gave no usable offset: no answer in time, a network
// error, or an answer refused by the checks below.
class SntpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an SNTP answer says, in milliseconds since the Unix epoch.
struct SntpAnswer {
    qint64 originateMs = 0; // our request's transmit time, echoed back
    qint64 receiveMs = 0;   // when the server got the request
    qint64 transmitMs = 0;  // when the server sent the answer
};

// The SNTP exchange of RFC 4330 (version 4, client mode) over one UDP
// datagram each way, and the checks an answer must pass before its time is
// believed.
namespace sntp {

constexpr int kPacketSize = 48;
// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr qint64 kUnixEpochInNtpSeconds = 2208988800LL;

// The NTP timestamp (seconds since 1900 in the upper 32 bits, the fraction
// in the lower 32) of a Unix time in milliseconds; times after 2036 wrap
// into the next era as the protocol says.
std::uint64_t toNtpTimestamp(qint64 unixMs);
// The Unix time of an NTP timestamp: a clear top bit of the seconds means
// the era that starts in 2036.
qint64 fromNtpTimestamp(std::uint64_t timestamp);

// A client request carrying `transmitMs` as its transmit timestamp.
QByteArray request(qint64 transmitMs);

// The answer's times, or SntpError naming what is wrong: shorter than 48
// bytes, not in server mode, a version other than 3 or 4, an unsynchronised
// server (leap indicator 3) or a stratum outside 1..15 (0 is a
// "kiss-of-death"), an originate time other than our request's, an empty
// transmit time, or a server time before 2020 or from 2100 on.
SntpAnswer parseAnswer(const QByteArray &datagram, std::uint64_t sentTransmitTimestamp);

// Clock offset of RFC 4330: ((T2 - T1) + (T3 - T4)) / 2, with T1 our send
// time, T2/T3 the server's receive/transmit times and T4 our receive time.
qint64 offsetMs(const SntpAnswer &answer, qint64 receivedMs);

} // namespace sntp

// Where the network time comes from: a host (a name or address) and port.
struct SntpServer {
    QString host = QStringLiteral("pool.ntp.org");
    quint16 port = 123;
    std::chrono::milliseconds timeout{10000};
};

// Asks the network time service for the offset of the local clock.
class INtpClient {
public:
    virtual ~INtpClient() = default;
    // The offset in milliseconds to add to the local time to get the
    // network time; throws SntpError when there is none.
    virtual QCoro::Task<qint64> getNtpOffset() = 0;
};

// INtpClient over QUdpSocket. Each measurement resolves the host, sends one
// request from a fresh socket connected to the server (so only that address
// and port can answer) and waits at most the timeout for the answer.
class SntpClient final : public INtpClient {
public:
    explicit SntpClient(SntpServer server, const Clock &clock = Clock::system());
    QCoro::Task<qint64> getNtpOffset() override;
    const SntpServer &server() const { return m_server; }

private:
    SntpServer m_server;
    const Clock &m_clock;
};

} // namespace quelt::kestrom
