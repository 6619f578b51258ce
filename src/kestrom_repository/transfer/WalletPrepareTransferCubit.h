#pragma once

// The sending side of a page's transfer sheet: the account that sends (one
// of the user's), the keys of this keystore that may sign for it, and the
// asset shown, whose balance it follows. States are emitted by its own
// steps; it takes no events.

#include "TransferSources.h"

#include <Bloc.h>
#include <UnionText.h>

#include <Money.h>

#include <QPointer>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quelt::kestrom {

// An asset as the amount input shows it. Its key is (root, currency).
struct WalletPrepareTransferAsset {
    walletcore::Address rootTokenContract;
    bool isNative = false;
    Money balance;
    QString currency;
    std::optional<QString> logoUri;
    QString title;
    std::optional<QString> version;

    bool operator==(const WalletPrepareTransferAsset &) const = default;
    std::pair<walletcore::Address, QString> key() const { return {rootTokenContract, currency}; }
    WalletPrepareTransferAsset copyWith(Money newBalance) const
    {
        WalletPrepareTransferAsset copy = *this;
        copy.balance = std::move(newBalance);
        return copy;
    }
    QString toString() const;
};

#define QUELT_PREPARE_TRANSFER_STATE_NAMES(name)                                                                       \
    static constexpr const char *unionName = "WalletPrepareTransferState";                                            \
    static constexpr const char *memberName = name;

struct WalletPrepareTransferLoading {
    QUELT_PREPARE_TRANSFER_STATE_NAMES("loading")
    bool operator==(const WalletPrepareTransferLoading &) const = default;
};
// No account for the address, or no token for the root address.
struct WalletPrepareTransferEmpty {
    QUELT_PREPARE_TRANSFER_STATE_NAMES("empty")
    bool operator==(const WalletPrepareTransferEmpty &) const = default;
};
struct WalletPrepareTransferSubscribeError {
    QUELT_PREPARE_TRANSFER_STATE_NAMES("subscribeError")
    QString error;
    bool operator==(const WalletPrepareTransferSubscribeError &) const = default;
    QString fields() const { return FieldList().add("error", error); }
};
struct WalletPrepareTransferData {
    QUELT_PREPARE_TRANSFER_STATE_NAMES("data")
    QString walletName;
    walletcore::keystore::KeyAccount account;
    walletcore::PublicKey selectedCustodian;
    std::vector<walletcore::PublicKey> localCustodians;
    WalletPrepareTransferAsset selectedAsset;
    std::vector<WalletPrepareTransferAsset> assets;
    bool operator==(const WalletPrepareTransferData &) const = default;
    QString fields() const;
};
#undef QUELT_PREPARE_TRANSFER_STATE_NAMES

using WalletPrepareTransferState = std::variant<WalletPrepareTransferLoading, WalletPrepareTransferEmpty,
                                                WalletPrepareTransferSubscribeError, WalletPrepareTransferData>;

// It takes no events; the member only closes the union.
struct WalletPrepareTransferNoEvent {
    static constexpr const char *unionName = "WalletPrepareTransferEvent";
    static constexpr const char *memberName = "none";
    bool operator==(const WalletPrepareTransferNoEvent &) const = default;
};

class WalletPrepareTransferCubit final
    : public Bloc<std::variant<WalletPrepareTransferNoEvent>, WalletPrepareTransferState> {
public:
    // `root`: the asset to show; the browser passes the current network's
    // native-token address.
    WalletPrepareTransferCubit(walletcore::Address address, ITransferTokens &assets, TransferHub hub,
                               walletcore::Address root, QObject *parent = nullptr);
    ~WalletPrepareTransferCubit() override;

    // Looks the account up, then finds the asset and asks for the local
    // custodians side by side. Call once.
    void start();
    // Cancels both subscriptions, then closes.
    void closeCubit();

protected:
    QCoro::Task<> onEvent(std::variant<WalletPrepareTransferNoEvent> event) override;

private:
    static QCoro::Task<> findAsset(QPointer<WalletPrepareTransferCubit> self);
    static QCoro::Task<> askCustodians(QPointer<WalletPrepareTransferCubit> self);
    void followBalance(const std::pair<walletcore::Address, QString> &key);
    void onTokenWallets(const SharedTokenWalletsMap &map, const std::pair<walletcore::Address, QString> &key);
    void replaceAsset(const WalletPrepareTransferAsset &asset);
    void cancelSubscriptions();
    void refreshState();

    walletcore::Address m_address;
    ITransferTokens &m_assets;
    TransferHub m_hub;
    walletcore::Address m_root;

    std::optional<walletcore::keystore::KeyAccount> m_account;
    std::vector<walletcore::PublicKey> m_localCustodians;
    std::optional<walletcore::PublicKey> m_selectedCustodian;
    std::optional<WalletPrepareTransferAsset> m_selectedAsset;
    std::vector<WalletPrepareTransferAsset> m_assetsInOrder;

    // The error of the followed asset's failed subscription; while it is
    // held the sheet stays in subscribeError.
    std::optional<QString> m_subscribeError;
    int m_listListener = 0;
    std::shared_ptr<GenericTokenWallet> m_followedWallet;
    int m_walletListener = 0;
};

// The keys a transfer sheet signs a sender's message with: the selected key
// and the keys of this keystore among the wallet's custodians.
struct TransferSigningKeys {
    walletcore::PublicKey selected;
    std::vector<walletcore::PublicKey> local;
    bool operator==(const TransferSigningKeys &) const = default;
};

// Follows the signing keys of `sender` through a WalletPrepareTransferCubit
// showing the asset of `root`: `update` hears the keys of each data state
// and none while the sender is none of the user's accounts or its wallet's
// subscription failed. Where the asset cannot be found (a network whose
// wrapped coin is none of the known tokens) the sender still signs with
// the account's own key: a display asset never decides whether a message
// can be signed. The following ends when the returned object goes.
std::shared_ptr<void> followSigningKeys(TransferHub hub, std::shared_ptr<ITransferTokens> tokens,
                                        walletcore::Address sender, walletcore::Address root,
                                        std::function<void(std::optional<TransferSigningKeys>)> update);

// Zero of a currency code: its registered currency, else a currency of
// that code with no decimal digits (not registered).
Money zeroOfCurrency(const QString &code, const std::optional<walletcore::Address> &root = std::nullopt);

} // namespace quelt::kestrom
