#pragma once

// The connect step: a dApp's connect link read, its manifest fetched and
// the user's answer sent back boxed under a fresh session key.

#include "AppLinks.h"
#include "TonConnectRecords.h"

#include <Clock.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>

namespace quelt::kestrom {
class TonConnectStorageService;
class WalletHttpClient;
} // namespace quelt::kestrom

namespace quelt::kestrom::tonconnect {

class TonConnectHttpBridge;

// What a connect link's "r" asks: the manifest's address and the items.
struct ConnectRequest {
    static constexpr qsizetype kMaxItems = 8;
    QUrl manifestUrl;
    // The dApp also asked for a proof of the address; it is answered with
    // the item's error, never signed.
    bool proofAsked = false;

    // None for text that is no JSON object, a manifest address that is not
    // https (or http to a loopback host), items that are missing, not a
    // list, more than kMaxItems, without "ton_addr", repeated or of a name
    // the protocol does not define.
    static std::optional<ConnectRequest> fromText(const QString &text);
    bool operator==(const ConnectRequest &) const = default;
};

// https, or http to a loopback host.
bool isFetchableAddress(const QUrl &url);

// A connect link read and its manifest fetched: what the sheet shows.
struct ConnectPrompt {
    QString clientId;
    ConnectRequest request;
    DappManifest manifest;
    // The host the manifest was fetched from: the dApp names itself in the
    // manifest, so the name alone proves nothing.
    QString manifestHost;
    bool operator==(const ConnectPrompt &) const = default;
};

// Why a link gives no sheet. The dApp is told for the manifest failures.
enum class ConnectLinkFailure {
    // Not version 2, no 64-digit client id, an unreadable "r".
    badLink,
    // The manifest could not be fetched (status, size, time, address).
    manifestNotFound,
    // The manifest is no JSON object or lacks a field, or its icon or url is
    // not https.
    manifestContentError,
};
using ConnectPreparation = std::variant<ConnectPrompt, ConnectLinkFailure>;

// The wallet account a dApp is connected to.
struct ConnectAccount {
    Address address;
    TonNetwork network = TonNetwork::mainnet;
    PublicKey publicKey;
    // Base64 of the wallet's state init.
    QString stateInit;
    // Most messages one transaction of this wallet kind takes.
    int maxMessages = 4;
};

// Why the wallet has no account to name to a dApp.
enum class ConnectUnavailable {
    // The wallet's network is not a TON network (an Everscale or Venom
    // wallet, say): TON apps cannot use its accounts.
    noTonNetwork,
    // No wallet, or one of a kind whose TON code the program does not carry.
    noTonWallet,
};
using ConnectAccountLookup = std::variant<ConnectAccount, ConnectUnavailable>;

// The account a connect reply names for a wallet of one of the TON wallet
// kinds whose code the program carries; none for other kinds.
std::optional<ConnectAccount> connectAccountOf(Address address, TonNetwork network, const QString &publicKeyHex,
                                               const QString &walletType, int workchain);

// Reads connect links, fetches manifests and answers the dApp. UI thread.
class TonConnectConnector final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxManifestBytes = 64 * 1024;
    static constexpr std::chrono::seconds kManifestTimeout{15};

    struct Dependencies {
        TonConnectStorageService &store;
        TonConnectHttpBridge &bridge;
        // Follows no redirects; the connector bounds each answer itself.
        WalletHttpClient &http;
        QString appName;
        QString appVersion;
    };
    explicit TonConnectConnector(Dependencies deps, QObject *parent = nullptr);

    // The link read and its manifest fetched. A manifest failure is told to
    // the dApp (its protocol errors 2 and 3) before it is returned.
    QCoro::Task<ConnectPreparation> prepare(ConnectQuery query);
    // Stores the connection with the account's address item (and the
    // proof's refusal when asked), sends the connect event and reopens the
    // bridge's stream with the new session.
    QCoro::Task<TonAppConnectionRemote> approve(ConnectPrompt prompt, ConnectAccount account);
    // Tells the dApp the user declined (error 300).
    QCoro::Task<void> reject(ConnectPrompt prompt);
    // Tells the dApp the wallet cannot connect, and why (the protocol's
    // wallet-side error 0: nobody declined anything).
    QCoro::Task<void> refuse(ConnectPrompt prompt, ConnectUnavailable why);
    static QString refusalMessage(ConnectUnavailable why);

    // The protocol's connect event for these items and this wallet kind.
    QJsonObject connectEvent(const QString &id, const ConnectPrompt &prompt, const ConnectAccount &account) const;
    static QJsonObject connectError(const QString &id, int code, const QString &message);

private:
    QCoro::Task<void> tellError(QString clientId, int code, QString message);

    Dependencies m_deps;
};

} // namespace quelt::kestrom::tonconnect
