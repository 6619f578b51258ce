#pragma once

#include "ChainSettings.h"
#include "Clock.h"
#include "ITronRepository.h"
#include "JsonRpc.h"
#include "SecureBytes.h"
#include "TronTransaction.h"
#include "TronTransports.h"
#include "TtlCache.h"
#include "UInt256.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quelt {

// A row of the built-in list of well-known Tron tokens.
struct WhiteListTronToken {
    QString contract; // base58
    QString name;
    QString symbol;
    bool flag = false;
    QString iconUrl;
};

// A TRC-20 token as its contract describes itself.
struct TronToken {
    QString contract; // base58
    QString name;
    QString symbol;
    chains::UInt256 decimals = 0;
    std::optional<QString> iconUrl;
    // The 21-byte contract address.
    std::optional<QByteArray> tronAddress() const;
    bool operator==(const TronToken &) const = default;
};

struct TronBroadcastResult {
    bool success = false;
    QString txid;
    QString error;
    QJsonObject reply;
};

// The wallet's access to the Tron network: the node's HTTP API and its
// JSON-RPC endpoint (each behind its own 300 ms throttle), with five
// time-limited caches. Address texts are base58 and are refused with
// ChainError (InvalidArgument) before any request. A successful broadcast
// clears every cache.
class TronRepository final : public ITronRepository {
public:
    TronRepository(const ChainSettings &settings, QList<WhiteListTronToken> knownTokens = {},
                   QNetworkAccessManager *network = nullptr, Clock &clock = Clock::system());
    TronRepository(std::shared_ptr<chains::ChainHttp> http, const ChainSettings &settings,
                   QList<WhiteListTronToken> knownTokens, Clock &clock);

    // The account record, or nothing for an account the chain does not know
    // (cached too, for 30 s).
    QCoro::Task<std::optional<QJsonObject>> accountInfo(QString address) override;
    QCoro::Task<QJsonObject> accountResource(QString address) override;
    QCoro::Task<QJsonObject> chainParams() override;
    QCoro::Task<QJsonObject> block() override;
    // Never fails: nothing when the balance cannot be read (and nothing is cached).
    QCoro::Task<std::optional<chains::UInt256>> getErc20Balance(QString owner, QString contract) override;
    // Never fails: nothing when decimals, symbol or name cannot be read.
    QCoro::Task<std::optional<TronToken>> getErc20Details(QString contract) override;
    // Energy a TRC-20 call would use, by the node's simulation; nothing when
    // the node refuses it. `data` is the call data in hex.
    QCoro::Task<std::optional<qint64>> estimateContractEnergy(QString contract, QString data, QString owner) override;
    QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction transaction) override;
    QCoro::Task<std::optional<QJsonObject>> transactionInfo(QString transactionId) override;

    // The key at m/44'/195'/0'/0/0 of the phrase (empty passphrase).
    static crypto::SecureBytes getPrivateKeyBySeed(QStringList words);

    // An amount text in sun (no token: TRX, an exponent allowed) or in the
    // token's minor units (a "," group separator allowed). Extra fraction
    // digits are cut toward zero, so nothing more than typed is ever sent.
    // Nothing for a text that does not read as a non-negative number.
    static std::optional<chains::UInt256> parseAmount(const QString &text, std::optional<int> tokenDecimals = std::nullopt);

    // The contract's EVM form for the JSON-RPC endpoint: "0x" and 40 hex digits.
    static QString evmAddress(const QByteArray &address21);

    const chains::TtlCache<QJsonObject> &accountInfoCache() const { return m_accountInfo; }

private:
    static QByteArray parseAddress(const QString &base58);
    QCoro::Task<QByteArray> ethCall(QByteArray contract21, QByteArray data);

    chains::TronHttpProvider m_http;
    chains::JsonRpcClient m_rpc;
    QList<WhiteListTronToken> m_knownTokens;
    chains::TtlCache<QJsonObject> m_chainParams;
    chains::TtlCache<QJsonObject> m_block;
    chains::TtlCache<QJsonObject> m_accountInfo;
    chains::TtlCache<QJsonObject> m_accountResource;
    chains::TtlCache<chains::UInt256> m_erc20Balance;
};

} // namespace quelt
