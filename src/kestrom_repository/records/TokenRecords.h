#pragma once

#include "MoneyJson.h"

#include <Address.h>
#include <TokenWalletVersion.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quelt::kestrom {

// The network group a stored record belongs to when it names only its
// network type: "ever" → "mainnet", "venom" → "venom_mainnet", "tycho" →
// "tycho_testnet", the groups and "ton" as themselves, anything else
// "custom".
QString networkGroupByNetworkType(const QString &networkType);

// Fills a missing "networkGroup" from "networkType" (records written before
// tokens were grouped).
QJsonObject withNetworkGroup(QJsonObject object);

// One token contract (TIP-3 root or jetton master) known on a network group.
// `ownerAddress` and `totalSupply` come from a network lookup only and are
// never stored.
struct TokenContractAsset {
    QString name;
    QString symbol;
    int decimals = 0;
    walletcore::Address address;
    QString networkType;
    QString networkGroup;
    bool isCustom = false;
    std::optional<TokenWalletVersion> version; // none for jettons
    std::optional<qint64> chainId;
    std::optional<walletcore::Address> ownerAddress;
    std::optional<QString> totalSupply;
    std::optional<QString> logoURI;

    bool operator==(const TokenContractAsset &) const = default;

    // Throws RecordFormatError for a missing or mistyped key, an address
    // that is none, or a version other than "OldTip3v4" and "Tip3". A
    // missing "networkGroup" is derived from "networkType".
    static TokenContractAsset fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The JSON forms of many tokens, each equal to the token's toJson(). Writing
// their text and parsing it once is several times cheaper than building
// the objects key by key, which matters for manifests of thousands of
// tokens.
QJsonArray tokensToJson(const QList<TokenContractAsset> &tokens);

// The USD price of one whole token on a network group, as decimal text.
struct CustomCurrency {
    walletcore::Address address;
    QString price;
    QString networkType;
    QString networkGroup;

    bool operator==(const CustomCurrency &) const = default;

    static CustomCurrency fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

} // namespace quelt::kestrom
