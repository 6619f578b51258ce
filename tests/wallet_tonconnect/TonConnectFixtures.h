#pragma once

// Small fixtures of the TON Connect tests: addresses, connections, a wallet
// whose network, keys and time a test sets, and a wait on events that ends
// as soon as its condition holds.

#include "TonConnectRecords.h"
#include "TonConnectService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>

namespace quelt::kestrom::tonconnect::test {

inline QString rawAddress(char digit) { return QStringLiteral("0:") + QString(64, QLatin1Char(digit)); }

// The bounceable user-friendly text of a workchain-0 address.
inline QString userFriendly(const QString &raw)
{
    QByteArray bytes;
    bytes.append(char(0x11));
    bytes.append(char(0x00));
    bytes.append(QByteArray::fromHex(raw.mid(2).toLatin1()));
    quint16 crc = 0;
    for (char byte : bytes) {
        crc ^= quint16(quint8(byte)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    bytes.append(char(crc >> 8));
    bytes.append(char(crc & 0xff));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

inline DappManifest manifest(const QString &name = QStringLiteral("Dapp"))
{
    return DappManifest{QStringLiteral("https://dapp.example"), name, QStringLiteral("https://dapp.example/icon.png"),
                        QStringLiteral("https://dapp.example/terms"), {}};
}

inline TonAppConnectionRemote remoteConnection(const QString &clientId, const SessionCrypto &session,
                                               const QString &wallet = rawAddress('a'))
{
    return TonAppConnectionRemote{clientId, session,
                                  {TonAddressItemReply{Address(wallet), TonNetwork::mainnet,
                                                       PublicKey(QString(64, QLatin1Char('1'))),
                                                       QStringLiteral("te6cc")}},
                                  Address(wallet), manifest()};
}

class FakeTonConnectWallet final : public ITonConnectWallet {
public:
    std::optional<Network> network = Network{true, -239};
    std::map<QString, PublicKey> keys; // by raw address
    QDateTime time = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    bool failLookups = false;

    std::optional<Network> currentNetwork() const override { return network; }
    QCoro::Task<std::optional<PublicKey>> walletPublicKey(Address address) override
    {
        if (failLookups)
            throw std::runtime_error("the repository failed");
        const auto found = keys.find(address.toRaw());
        co_return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    QDateTime now() const override { return time; }
};

// Runs the event loop until `done` holds or the deadline passes; returns
// whether it holds.
inline bool waitUntil(const std::function<bool()> &done, int milliseconds = 15000)
{
    QDeadlineTimer deadline(milliseconds);
    // Wakes the wait at the deadline when nothing else happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace quelt::kestrom::tonconnect::test
