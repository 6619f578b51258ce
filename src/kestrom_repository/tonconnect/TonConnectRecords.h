#pragma once

// The records the wallet exchanges with TON Connect dApps and keeps in its
// store, in the protocol's JSON (with "runtimeType" tags in stored
// connections and answers). Every reader throws TonConnectFormatError for a
// missing required key, a value of the wrong JSON type, an unknown tag or
// network, or an address that is no address. Addresses are written in raw
// form; public keys as their hexadecimal text.

#include "SessionCrypto.h"

#include <Address.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <variant>

namespace quelt::kestrom::tonconnect {

using walletcore::Address;
using walletcore::PublicKey;

class TonConnectFormatError : public std::runtime_error {
public:
    explicit TonConnectFormatError(const QString &message, QString key = {}, QString unionName = {})
        : std::runtime_error(message.toStdString()), m_key(std::move(key)), m_unionName(std::move(unionName))
    {
    }
    // The key and union of an unknown tag; empty otherwise.
    const QString &key() const { return m_key; }
    const QString &unionName() const { return m_unionName; }

private:
    QString m_key;
    QString m_unionName;
};

// The error of a union reader meeting a tag it does not know.
TonConnectFormatError invalidUnionType(const QString &key, const QString &unionName, const QString &value);

enum class TonNetwork { mainnet, testnet };
QString tonNetworkToJson(TonNetwork network);
TonNetwork tonNetworkFromJson(const QJsonValue &value);
int tonNetworkToInt(TonNetwork network);

struct DappManifest {
    QString url;
    QString name;
    QString iconUrl;
    std::optional<QString> termsOfUseUrl;
    std::optional<QString> privacyPolicyUrl;

    static DappManifest fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const DappManifest &) const = default;
};

struct TonProofDomain {
    qint64 lengthBytes = 0;
    QString value;

    static TonProofDomain fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonProofDomain &) const = default;
};

struct TonProof {
    QString timestamp;
    QString signature;
    QString payload;
    TonProofDomain domain;

    static TonProof fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonProof &) const = default;
};

struct TonAddressItemReply {
    static inline const QString kName = QStringLiteral("ton_addr");
    Address address;
    TonNetwork network = TonNetwork::mainnet;
    PublicKey publicKey;
    QString walletStateInit;

    static TonAddressItemReply fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonAddressItemReply &) const = default;
};

struct TonProofItemReplySuccess {
    static inline const QString kName = QStringLiteral("ton_proof");
    TonProof proof;

    static TonProofItemReplySuccess fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonProofItemReplySuccess &) const = default;
};

using ConnectItemReply = std::variant<TonAddressItemReply, TonProofItemReplySuccess>;
ConnectItemReply connectItemReplyFromJson(const QJsonValue &json);
QJsonObject toJson(const ConnectItemReply &item);

// A dApp connected over the HTTP bridge. Two are the same connection when
// client id, session id and wallet address are.
struct TonAppConnectionRemote {
    static inline const QString kRuntimeType = QStringLiteral("remote");
    QString clientId;
    SessionCrypto sessionCrypto;
    QList<ConnectItemReply> replyItems;
    Address walletAddress;
    DappManifest manifest;

    static TonAppConnectionRemote fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    // Without the session secret.
    QString toString() const;
    bool operator==(const TonAppConnectionRemote &other) const
    {
        return clientId == other.clientId && sessionCrypto.sessionId() == other.sessionCrypto.sessionId()
               && walletAddress == other.walletAddress;
    }
};

// A page connected through the in-page provider. Two are the same
// connection when origin and wallet address are.
struct TonAppConnectionInjected {
    static inline const QString kRuntimeType = QStringLiteral("injected");
    QString origin;
    QList<ConnectItemReply> replyItems;
    Address walletAddress;
    DappManifest manifest;

    static TonAppConnectionInjected fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonAppConnectionInjected &other) const
    {
        return origin == other.origin && walletAddress == other.walletAddress;
    }
};

// A remote and an injected connection are never equal.
using TonAppConnection = std::variant<TonAppConnectionRemote, TonAppConnectionInjected>;
// Needs "runtimeType", although each member's reader alone would not.
TonAppConnection tonAppConnectionFromJson(const QJsonValue &json);
QJsonObject toJson(const TonAppConnection &connection);
std::size_t connectionHash(const TonAppConnection &connection);

struct SendTransactionRpcRequest {
    static inline const QString kMethod = QStringLiteral("sendTransaction");
    QString id;
    QStringList params;
    bool operator==(const SendTransactionRpcRequest &) const = default;
};
struct SignDataRpcRequest {
    static inline const QString kMethod = QStringLiteral("signData");
    QString id;
    QStringList params;
    bool operator==(const SignDataRpcRequest &) const = default;
};
struct DisconnectRpcRequest {
    static inline const QString kMethod = QStringLiteral("disconnect");
    QString id;
    QStringList params;
    bool operator==(const DisconnectRpcRequest &) const = default;
};
using RpcRequest = std::variant<SendTransactionRpcRequest, SignDataRpcRequest, DisconnectRpcRequest>;
RpcRequest rpcRequestFromJson(const QJsonValue &json);
QJsonObject toJson(const RpcRequest &request);
const QString &requestId(const RpcRequest &request);
// The id of a request object when it is a JSON string, whatever else it
// holds: the one part of a broken request that an answer can carry.
std::optional<QString> readableRequestId(const QJsonObject &json);

struct TransactionPayloadMessage {
    Address address;
    QString amount;
    std::optional<QString> payload;
    std::optional<QString> stateInit;

    static TransactionPayloadMessage fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TransactionPayloadMessage &) const = default;
};

struct TransactionPayload {
    QList<TransactionPayloadMessage> messages;
    // Whole seconds since the epoch.
    std::optional<qint64> validUntil;
    std::optional<TonNetwork> network;
    std::optional<Address> from;

    static TransactionPayload fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TransactionPayload &) const = default;
};

struct SignDataPayload {
    qint64 schema = 0;
    QString cell;
    std::optional<PublicKey> publicKey;

    static SignDataPayload fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const SignDataPayload &) const = default;
};

enum class TonConnectErrorCode {
    unknownError = 0,
    badRequest = 1,
    appManifestNotFound = 2,
    appManifestContentError = 3,
    unknownApp = 100,
    userDeclined = 300,
    methodNotSupported = 400,
};

struct TonConnectError {
    TonConnectErrorCode code = TonConnectErrorCode::unknownError;
    QString message;

    static TonConnectError fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const TonConnectError &) const = default;
};

struct SendTransactionResponseSuccess {
    QString id;
    QString result;
    QJsonObject toJson() const;
    bool operator==(const SendTransactionResponseSuccess &) const = default;
};
struct SendTransactionResponseError {
    QString id;
    TonConnectError error;
    QJsonObject toJson() const;
    bool operator==(const SendTransactionResponseError &) const = default;
};
using SendTransactionResponse = std::variant<SendTransactionResponseSuccess, SendTransactionResponseError>;
QJsonObject toJson(const SendTransactionResponse &response);

struct SignDataResponseError {
    QString id;
    TonConnectError error;
    QJsonObject toJson() const;
    bool operator==(const SignDataResponseError &) const = default;
};
using SignDataResponse = std::variant<SignDataResponseError>;
QJsonObject toJson(const SignDataResponse &response);

// The wallet ends a session. The id is numbered by the store; on the wire it
// is the number the protocol's wallet events carry.
struct DisconnectEvent {
    QString id;
    QJsonObject toJson() const;
    bool operator==(const DisconnectEvent &) const = default;
};

} // namespace quelt::kestrom::tonconnect
