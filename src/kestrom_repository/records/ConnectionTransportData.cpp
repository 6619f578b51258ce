/*
 * Reads and writes the NFT settings of a network group as JSON and builds the settings record of a
 * custom network. Reading checks both keys and throws RecordFormatError at the first bad value, so
 * a caller gets a complete record or none. Writing puts null for an absent field, which reading
 * turns back into an absent one. The custom settings take their multisig names from the shared
 * default table and spell out the other account names in place.
 */
#include "ConnectionTransportData.h"

#include <QJsonArray>

namespace quelt::kestrom {

using walletcore::MultisigType;

NftInformation NftInformation::fromJson(const QJsonObject &object)
{
    // Both optionals start empty, so a key that is missing or null simply leaves its field absent.
    NftInformation information;
    const QJsonValue url = object.value(QStringLiteral("marketplaceUrl"));
    if (url.isString())
        information.marketplaceUrl = url.toString();
    else if (!url.isNull() && !url.isUndefined())
        throw RecordFormatError("\"marketplaceUrl\" is not a text");
    const QJsonValue collections = object.value(QStringLiteral("defaultCollections"));
    if (collections.isArray()) {
        // Filled apart from the record, so an empty JSON list still ends as a present, empty list,
        // which differs from an absent one.
        QList<walletcore::Address> addresses;
        for (const QJsonValue &entry : collections.toArray()) {
            // toString() gives an empty text for an entry that is not a text, which is why the
            // type is tested along with the address.
            walletcore::Address address(entry.toString());
            if (!entry.isString() || !address.isValid())
                throw RecordFormatError("\"defaultCollections\" holds something that is no address");
            addresses.append(std::move(address));
        }
        information.defaultCollections = std::move(addresses);
    } else if (!collections.isNull() && !collections.isUndefined()) {
        throw RecordFormatError("\"defaultCollections\" is not a list");
    }
    return information;
}

QJsonObject NftInformation::toJson() const
{
    // A default QJsonValue is null, so absent collections are written as null and an empty list as
    // [].
    QJsonValue collections;
    if (defaultCollections) {
        QJsonArray raw;
        for (const walletcore::Address &address : *defaultCollections)
            raw.append(address.toRaw());
        collections = raw;
    }
    return QJsonObject{
        {QStringLiteral("marketplaceUrl"), marketplaceUrl ? QJsonValue(*marketplaceUrl) : QJsonValue()},
        {QStringLiteral("defaultCollections"), collections},
    };
}

QMap<MultisigType, QString> WalletDefaultAccountNames::defaultMultisigNames()
{
    return {
        {MultisigType::safeMultisigWallet, QStringLiteral("SafeMultisig")},
        {MultisigType::safeMultisigWallet24h, QStringLiteral("SafeMultisig24h")},
        {MultisigType::setcodeMultisigWallet, QStringLiteral("SetcodeMultisig")},
        {MultisigType::setcodeMultisigWallet24h, QStringLiteral("SetcodeMultisig24h")},
        {MultisigType::bridgeMultisigWallet, QStringLiteral("BridgeMultisig")},
        {MultisigType::surfWallet, QStringLiteral("Surf wallet")},
        {MultisigType::multisig2, QStringLiteral("Legacy Multisig")},
        {MultisigType::multisig2_1, QStringLiteral("Multisig")},
    };
}

ConnectionTransportData ConnectionTransportData::custom(QString networkName, QString networkType)
{
    ConnectionTransportData data;
    // The default wallet type set below is one of these two; keep it in the list when changing
    // either.
    data.availableWalletTypes = {walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet),
                                 walletcore::multisigWalletType(MultisigType::multisig2_1)};
    data.defaultWalletType = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    data.genericTokenType = walletcore::GenericTokenType::tip3;
    data.accountExplorerLinkType = AccountExplorerLinkType::accounts;
    // This optional has no initialiser in the struct, so without this line the link type would be
    // absent.
    data.transactionExplorerLinkType = TransactionExplorerLinkType::transactions;
    data.nativeTokenTickerOption = walletcore::transport::TransportNativeTokenTickerOption::fromConnection();
    data.seedPhraseWordsCount = {12, 24};
    data.networkName = std::move(networkName);
    data.networkType = std::move(networkType);
    data.walletDefaultAccountNames.multisig = WalletDefaultAccountNames::defaultMultisigNames();
    data.walletDefaultAccountNames.walletV3 = QStringLiteral("Wallet V3");
    data.walletDefaultAccountNames.highloadWalletV2 = QStringLiteral("Highload Wallet V2");
    data.walletDefaultAccountNames.everWallet = QStringLiteral("Ever Wallet");
    data.walletDefaultAccountNames.walletV3R1 = QStringLiteral("Wallet V3R1");
    data.walletDefaultAccountNames.walletV3R2 = QStringLiteral("Wallet V3R2");
    data.walletDefaultAccountNames.walletV4R1 = QStringLiteral("Wallet V4R1");
    data.walletDefaultAccountNames.walletV4R2 = QStringLiteral("Wallet V4R2");
    data.walletDefaultAccountNames.walletV5R1 = QStringLiteral("Wallet V5R1");
    // Fields not set above keep the struct's own initial values: the optional URLs, staking, NFT
    // and polling settings stay absent.
    return data;
}

} // namespace quelt::kestrom
