#pragma once

// Requests for the user's consent or password that the in-page provider
// raises, and the service that hands them to whoever shows the sheets.

#include "Completer.h"
#include "SitePermissions.h"
#include "TransportStrategy.h"
#include "records/ConnectionRecords.h"
#include "records/TokenRecords.h"

#include <AbiHelperRecords.h>

#include <Address.h>
#include <BigInt.h>
#include <ContractRecords.h>
#include <PayloadRecords.h>
#include <keystore/SeedList.h>

#include <QJsonObject>
#include <QList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quelt::kestrom {

// A contract call as a page describes it (the ABI as JSON text, the method
// and its parameters) is the core's own record, FunctionCall.

using walletcore::keystore::SignInputAuth;
using IgnoredCodes = std::optional<std::vector<walletcore::IgnoreTransactionTreeSimulationError>>;

// Every request carries the normalized origin of the document that asked
// and the completer its provider call waits on. Two requests are equal
// when every field is, the completer by identity.
struct ApprovalRequestPermissions {
    QString origin;
    QList<Permission> permissions;
    Completer<Permissions> completer;
    bool operator==(const ApprovalRequestPermissions &) const = default;
};
struct ApprovalRequestChangeAccount {
    QString origin;
    QList<Permission> permissions;
    std::optional<walletcore::Address> previousSelectedAccount;
    Completer<Permissions> completer;
    bool operator==(const ApprovalRequestChangeAccount &) const = default;
};
struct ApprovalRequestAddTip3Token {
    QString origin;
    walletcore::Address account;
    TokenContractAsset details;
    Completer<Done> completer;
    bool operator==(const ApprovalRequestAddTip3Token &) const = default;
};
struct ApprovalRequestSignData {
    QString origin;
    walletcore::Address account;
    walletcore::PublicKey publicKey;
    QString data;
    // The data itself is signed, not its hash: any bytes, a message too.
    bool raw = false;
    // The network the signature is bound to; a page may name another
    // network's id than the current one.
    std::optional<std::int32_t> signatureId;
    Completer<SignInputAuth> completer;
    bool operator==(const ApprovalRequestSignData &) const = default;
};
struct ApprovalRequestEncryptData {
    QString origin;
    walletcore::Address account;
    walletcore::PublicKey publicKey;
    QString data;
    Completer<SignInputAuth> completer;
    bool operator==(const ApprovalRequestEncryptData &) const = default;
};
struct ApprovalRequestDecryptData {
    QString origin;
    walletcore::Address account;
    walletcore::PublicKey recipientPublicKey;
    walletcore::PublicKey sourcePublicKey;
    Completer<SignInputAuth> completer;
    bool operator==(const ApprovalRequestDecryptData &) const = default;
};
struct ApprovalRequestCallContractMethod {
    QString origin;
    walletcore::Address account;
    walletcore::PublicKey publicKey;
    walletcore::Address recipient;
    FunctionCall payload;
    Completer<SignInputAuth> completer;
    // The signed message is run on this device only (executeLocal), and
    // the page receives it signed: the sheet says so.
    bool localRun = false;
    bool operator==(const ApprovalRequestCallContractMethod &) const = default;
};
struct ApprovalRequestSendMessage {
    QString origin;
    walletcore::Address sender;
    walletcore::Address recipient;
    walletcore::BigInt amount;
    bool bounce = false;
    std::optional<FunctionCall> payload;
    std::optional<walletcore::KnownPayload> knownPayload;
    IgnoredCodes ignoredComputePhaseCodes;
    IgnoredCodes ignoredActionPhaseCodes;
    Completer<std::pair<walletcore::PublicKey, SignInputAuth>> completer;
    bool operator==(const ApprovalRequestSendMessage &) const = default;
};
struct ApprovalRequestChangeNetwork {
    QString origin;
    std::int64_t networkId = 0;
    QList<ConnectionData> connections;
    // None: the user kept the current network.
    Completer<SharedStrategy> completer;
    bool operator==(const ApprovalRequestChangeNetwork &) const = default;
};
struct ApprovalRequestAddNetwork {
    QString origin;
    QJsonObject network;
    bool switchNetwork = false;
    // The page form of the added network; none when nothing was added.
    Completer<std::optional<QJsonObject>> completer;
    bool operator==(const ApprovalRequestAddNetwork &) const = default;
};

using ApprovalRequest =
    std::variant<ApprovalRequestPermissions, ApprovalRequestChangeAccount, ApprovalRequestAddTip3Token,
                 ApprovalRequestSignData, ApprovalRequestEncryptData, ApprovalRequestDecryptData,
                 ApprovalRequestCallContractMethod, ApprovalRequestSendMessage, ApprovalRequestChangeNetwork,
                 ApprovalRequestAddNetwork>;

// "ApprovalRequest.<kind>(origin: …, …, completer: …)", fields in their
// declared order. Data to sign, encrypt or decrypt is never printed: only
// its length.
QString describe(const ApprovalRequest &request);
QString kindName(const ApprovalRequest &request);
// Answers the request as a dismissed sheet would: "Not granted" for the
// permission and token kinds, "No password" for the key kinds, no network
// for the network kinds. Nothing when it was answered already.
void refuse(ApprovalRequest &request);
bool isAnswered(const ApprovalRequest &request);

// Hands each request to the listeners subscribed at that moment; a request
// that no one listens to is refused at once, so a page never waits on a
// sheet that cannot appear. The service keeps no list of open requests.
// Single thread (the user-interface thread).
class BrowserApprovalsService {
public:
    using Listener = std::function<void(ApprovalRequest &)>;
    int listen(Listener listener);
    void unlisten(int id);
    bool hasListener() const { return !m_listeners.empty(); }

    Completer<Permissions> requestPermissions(QString origin, QList<Permission> permissions);
    Completer<Permissions> changeAccount(QString origin, QList<Permission> permissions,
                                         std::optional<walletcore::Address> previousSelectedAccount);
    Completer<Done> addTip3Token(walletcore::Address account, TokenContractAsset details, QString origin);
    Completer<SignInputAuth> signData(walletcore::Address account, QString data, QString origin,
                                      walletcore::PublicKey publicKey, bool raw = false,
                                      std::optional<std::int32_t> signatureId = std::nullopt);
    Completer<SignInputAuth> encryptData(walletcore::Address account, QString data, QString origin,
                                         walletcore::PublicKey publicKey);
    Completer<SignInputAuth> decryptData(walletcore::Address account, QString origin,
                                         walletcore::PublicKey recipientPublicKey,
                                         walletcore::PublicKey sourcePublicKey);
    Completer<SignInputAuth> callContractMethod(walletcore::Address account, QString origin, FunctionCall payload,
                                                walletcore::PublicKey publicKey, walletcore::Address recipient,
                                                bool localRun = false);
    Completer<std::pair<walletcore::PublicKey, SignInputAuth>>
    sendMessage(walletcore::BigInt amount, bool bounce, IgnoredCodes ignoredActionPhaseCodes,
                IgnoredCodes ignoredComputePhaseCodes, std::optional<walletcore::KnownPayload> knownPayload,
                QString origin, std::optional<FunctionCall> payload, walletcore::Address recipient,
                walletcore::Address sender);
    Completer<SharedStrategy> changeNetwork(QList<ConnectionData> connections, std::int64_t networkId,
                                            QString origin);
    Completer<std::optional<QJsonObject>> addNetwork(QJsonObject network, QString origin, bool switchNetwork);

private:
    void add(ApprovalRequest request);

    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace quelt::kestrom
