#pragma once

// The token contracts (TIP-3 roots and jetton masters) the wallet knows per
// network group: the manifest's list ("system"), replaced on every
// transport, and the custom list of tokens the user added or the wallet met
// and looked up on the network. Tokens are told apart by their root
// address everywhere, in the lists and in the currency registry; a symbol
// is only shown, so two tokens named alike never change each other's
// decimals.
//
// Everything runs on the user-interface thread.

#include "WalletAssetsSources.h"

#include <TokenRecords.h> // the stored token records (this library's directory order)
#include <TokenWalletStores.h>
#include <TransportStrategy.h>

#include <Clock.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace quelt::kestrom {

class GeneralStorageService;
class TonRepository;
class WalletHttpClient;

struct TonAssetsManifestVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator==(const TonAssetsManifestVersion &) const = default;
};

// A network's token manifest.
struct TonAssetsManifest {
    QString schema;
    QString name;
    TonAssetsManifestVersion version;
    QStringList keywords;
    QString timestamp;
    QList<TokenContractAsset> tokens;
    bool operator==(const TonAssetsManifest &) const = default;

    // The stored form: every key required, tokens in their stored form.
    // Throws RecordFormatError naming the first bad key.
    static TonAssetsManifest fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The largest manifest text read, and the most tokens taken from one.
inline constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;
inline constexpr int kMaxManifestTokens = 20000;

// A manifest as served: each token gets the network type and group, is not
// custom, and its integer "version" becomes "OldTip3v4" (4) or "Tip3" (any
// other integer). Throws RecordFormatError for text that is no JSON object,
// a key of another type, a version that is no integer, or more tokens than
// kMaxManifestTokens. A logo that may not be loaded (see safeLogoUrl) is
// dropped, the token kept.
TonAssetsManifest decodeManifest(const QByteArray &text, const QString &networkGroup, const QString &networkType);

// "0" below one decimal, else "0." and one "#" per decimal.
QString moneyPattern(int decimals);

// A token logo the program may load: an https address without user name or
// password, or an image the application carries ("qrc:"). Anything else
// (plain http, data:, file:, javascript:, relative text) gives none.
std::optional<QString> safeLogoUrl(const QString &url);

// The largest logo image loaded.
inline constexpr qint64 kMaxLogoBytes = 512 * 1024;

// The custom tokens left once the system list is known: none whose address
// is a system token's, none of the old TIP-3 version.
QList<TokenContractAsset> cleanCustomTokens(const QList<TokenContractAsset> &system,
                                            const QList<TokenContractAsset> &custom);
// The custom tokens, then the system tokens, equal values once (the first
// kept), "ccWTON" shown as "TON".
QList<TokenContractAsset> mergeTokenLists(const QList<TokenContractAsset> &system,
                                          const QList<TokenContractAsset> &custom);

// What an account has, for the add-token screen: the merged list's tokens
// not enabled on the account, and the enabled ones.
struct AvailableContracts {
    QList<TokenContractAsset> available;
    QList<TokenContractAsset> enabled;
    bool operator==(const AvailableContracts &) const = default;
};

class AssetsService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Subject<SharedStrategy> &transports; // the hub's current transport
        IWalletAccounts &accounts;
        IDefaultTokensSource &defaults;
        GeneralStorageService &store;
        WalletHttpClient &http;
        TonRepository &tonRepository;
        ITokenRootLookup &roots;
        Clock &clock;
    };

    explicit AssetsService(Dependencies dependencies, QObject *parent = nullptr);
    ~AssetsService() override;

    // Follows the transport (manifest refresh, custom list clean-up), the
    // current connection and the active account (default tokens). Once.
    void init();

    // GET of the manifest and decodeManifest. Throws WalletCoreError for
    // the request, RecordFormatError for the text.
    QCoro::Task<TonAssetsManifest> fetchManifest(QString url, QString networkGroup, QString networkType);

    // The merged list of the current transport's group; empty before the
    // first transport.
    ValueStream<QList<TokenContractAsset>> &contractsStream() { return m_merged; }

    // The tokens enabled on the account with that wallet address, in the
    // account's order, on the current transport; none until the first
    // evaluation. The stream lives as long as the caller holds it.
    std::shared_ptr<ValueStream<std::optional<QList<TokenContractAsset>>>>
    contractsForAccount(walletcore::Address address);
    std::shared_ptr<ValueStream<std::optional<AvailableContracts>>>
    allAvailableContractsForAccount(walletcore::Address address);

    // From the lists (custom first), else looked up on the network and
    // remembered in the custom list; none on a failure or a disposed
    // transport.
    QCoro::Task<std::optional<TokenContractAsset>> getTokenContractAsset(walletcore::Address root,
                                                                         SharedStrategy transport);
    // From the lists only.
    std::optional<TokenContractAsset> maybeGetTokenContract(const walletcore::Address &root,
                                                            const SharedStrategy &transport) const;
    QList<TokenContractAsset> currentSystemTokenContractAssets() const;

    // Switches the network's default tokens on for the active account, each
    // once per account; waits one second first.
    QCoro::Task<void> updateDefaultAssets();
    QStringList getDefaultActiveAssets(const walletcore::Address &account);
    void updateDefaultActiveAssets(const walletcore::Address &account, const QStringList &roots);

signals:
    // A system or custom list of some group changed.
    void listsChanged();

private:
    struct Pending;
    void onTransport(const SharedStrategy &strategy);
    void updateSystemContracts(const SharedStrategy &strategy);
    void onListsChanged();
    void republishMerged();
    QList<TokenContractAsset> mergedFor(const QString &group) const;
    static QCoro::Task<void> refreshSystemList(QPointer<AssetsService> self, QString url, QString group,
                                               QString type);
    void scheduleDefaultAssets();
    static QCoro::Task<void> runDefaultAssets(QPointer<AssetsService> self);

    Dependencies m_deps;
    ValueStream<QList<TokenContractAsset>> m_merged;
    SharedStrategy m_transport;
    int m_transportListener = 0;
    bool m_started = false;
    bool m_cleaning = false;
    std::shared_ptr<Pending> m_pending;
    // Fires one second after the last network or account change; owned here,
    // so nothing waits on the clock once the service is gone.
    std::unique_ptr<ClockTimer> m_defaultsTimer;
};

// The assets service's system list as the jetton subscriber reads it.
class AssetsSystemTokens final : public ISystemTokenList {
public:
    explicit AssetsSystemTokens(const AssetsService &assets) : m_assets(assets) {}
    std::vector<SystemTokenContract> currentSystemTokenContractAssets() const override;

private:
    const AssetsService &m_assets;
};

} // namespace quelt::kestrom
