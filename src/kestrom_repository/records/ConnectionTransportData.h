#pragma once

#include "MoneyJson.h"

#include <StakingInformation.h>
#include <TransportStrategy.h>

#include <Address.h>
#include <ContractRecords.h>
#include <WalletType.h>
#include <transport/TransportRecords.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quelt::kestrom {

enum class AccountExplorerLinkType { accounts, accountDetails, packAddress };
enum class TransactionExplorerLinkType { transaction, transactions, transactionDetails };

// Icon references of a network group; only the native token's is used.
struct TransportIcons {
    std::optional<QString> nativeToken;
    std::optional<QString> network;
    std::optional<QString> vector;
    bool operator==(const TransportIcons &) const = default;
};

// The manifest URL always comes from the connection.
struct TransportManifestOption {
    static TransportManifestOption fromConnection() { return {}; }
    QString toString() const { return QStringLiteral("TransportManifestOption.fromConnection()"); }
    bool operator==(const TransportManifestOption &) const = default;
};

struct DefaultActiveAsset {
    walletcore::Address address;
    bool operator==(const DefaultActiveAsset &) const = default;
};

// The NFT settings of a network group: kept with the group's settings.
struct NftInformation {
    std::optional<QString> marketplaceUrl;
    std::optional<QList<walletcore::Address>> defaultCollections;
    bool operator==(const NftInformation &) const = default;

    // Throws RecordFormatError when "marketplaceUrl" is neither text nor
    // null, or "defaultCollections" is neither null nor a list of address
    // texts. The collections are written in raw form.
    static NftInformation fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The name a new account of each wallet kind gets.
struct WalletDefaultAccountNames {
    QMap<walletcore::MultisigType, QString> multisig;
    QString walletV3;
    QString highloadWalletV2;
    QString everWallet;
    QString walletV3R1;
    QString walletV3R2;
    QString walletV4R1;
    QString walletV4R2;
    QString walletV5R1;
    bool operator==(const WalletDefaultAccountNames &) const = default;

    // The multisig names used when a network names none.
    static QMap<walletcore::MultisigType, QString> defaultMultisigNames();
};

// The settings of a network group that do not depend on the endpoint.
struct ConnectionTransportData {
    QList<DefaultActiveAsset> defaultActiveAssets;
    TransportIcons icons;
    QList<walletcore::WalletType> availableWalletTypes;
    WalletDefaultAccountNames walletDefaultAccountNames;
    walletcore::WalletType defaultWalletType;
    walletcore::transport::TransportNativeTokenTickerOption nativeTokenTickerOption =
        walletcore::transport::TransportNativeTokenTickerOption::fromConnection();
    TransportManifestOption manifestOption;
    walletcore::Address nativeTokenAddress;
    QString networkName;
    QString networkType;
    QList<int> seedPhraseWordsCount;
    walletcore::GenericTokenType genericTokenType = walletcore::GenericTokenType::tip3;
    AccountExplorerLinkType accountExplorerLinkType = AccountExplorerLinkType::accounts;
    std::optional<TransactionExplorerLinkType> transactionExplorerLinkType;
    std::optional<StakingInformation> stakeInformation;
    std::optional<QString> tokenApiBaseUrl;
    std::optional<QString> currencyApiBaseUrl;
    std::optional<QString> gaslessApiBaseUrl;
    std::optional<int> defaultNativeCurrencyDecimal;
    std::optional<NftInformation> nftInformation;
    std::optional<PollingConfig> pollingConfig; // absent: PollingConfig's defaults

    // For a connection whose group the presets do not describe.
    static ConnectionTransportData custom(QString networkName, QString networkType);
};

} // namespace quelt::kestrom
