/*
 * Turns what a closed send page hands back into a WalletSendResult, or none when it holds no
 * transfer. The Everscale and Venom page returns a shared C++ object, told apart by its dynamic
 * type, while the Ethereum and Tron pages return a map read by key. For those two the caller
 * supplies the recipient's address, as it is not read from the map.
 */
#include "WalletSendPageResults.h"

#include <MoneyJson.h>
#include <WalletSendBLoC.h> // the Everscale/Venom popup's result types

#include <QJsonDocument>
#include <QVariantMap>

namespace quelt::sendmanager {

namespace {

std::optional<QString> nonEmpty(const QVariantMap &map, const char *key)
{
    // A missing key gives an invalid variant, whose string is empty, so absent and empty values
    // both become none.
    const QString value = map.value(QLatin1String(key)).toString();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QJsonObject transactionJson(const walletsend::Transaction &transaction)
{
    // Goes through JSON text to cross from the wallet library's JSON type to Qt's. Text that does
    // not parse to an object yields an empty one.
    return QJsonDocument::fromJson(QByteArray::fromStdString(transaction.toJson().dump())).object();
}

std::optional<QString> unlessEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::optional<WalletSendResult> everResultFrom(const QVariant &pageResult)
{
    // A variant of another type, such as that of a page closed without a result, gives a null
    // pointer. Both casts below then fail and the function returns none.
    const auto shared = pageResult.value<walletsend::SharedWalletSendResult>();
    if (const auto *coin = dynamic_cast<const walletsend::WalletSendResultEver *>(shared.get())) {
        WalletSendResultEver result;
        result.transaction = transactionJson(coin->transaction);
        result.transactionHash = coin->transaction.id.hash;
        result.createdAt = coin->transaction.createdAt.value;
        // The amount is kept twice, as formatted text and as the plain decimal string.
        result.amount = kestrom::formatImproved(coin->amount);
        result.amountPattern = coin->amount.toDecimal().toString();
        result.symbol = coin->amount.currency().symbol;
        result.destination = coin->destination.address();
        result.destinationShort = coin->destination.toEllipseString();
        result.comment = unlessEmpty(coin->comment);
        result.network = coin->network;
        // Without a token the name stays unset.
        if (coin->token)
            result.tokenName = coin->token->name;
        result.icon = unlessEmpty(coin->tokenImageUrl());
        return WalletSendResult(result);
    }
    if (const auto *nft = dynamic_cast<const walletsend::WalletSendResultEverNft *>(shared.get())) {
        WalletSendResultEverNft result;
        result.transaction = transactionJson(nft->transaction);
        result.transactionHash = nft->transaction.id.hash;
        result.nftAddress = nft->nft.address.address();
        result.nftName = nft->nft.name;
        result.nftSource = nft->nft.source;
        result.destination = nft->destination.address();
        result.destinationShort = nft->destination.toEllipseString();
        result.network = nft->network;
        return WalletSendResult(result);
    }
    return std::nullopt;
}

std::optional<WalletSendResult> ethereumResultFrom(const QVariant &pageResult, const QString &destination)
{
    const QVariantMap map = pageResult.toMap();
    // An empty transaction id counts as no transfer here, unlike in tronResultFrom.
    const auto transaction = nonEmpty(map, "transaction");
    if (!transaction)
        return std::nullopt;
    const QString symbol = map.value(QStringLiteral("symbol")).toString();
    WalletSendResultEthereum result;
    result.recipient = destination;
    result.amount = map.value(QStringLiteral("amount")).toString();
    // The page names ether "ETH"; only a token carries its own symbol.
    if (!symbol.isEmpty() && symbol != QLatin1String("ETH"))
        result.symbol = symbol;
    result.transaction = *transaction;
    result.comment = nonEmpty(map, "comment");
    // An icon is taken only along with a token symbol; for ether a tokenImageUrl in the map is
    // ignored.
    if (result.symbol)
        result.iconUrl = nonEmpty(map, "tokenImageUrl");
    return WalletSendResult(result);
}

std::optional<WalletSendResult> tronResultFrom(const QVariant &pageResult, const QString &destination)
{
    const QVariantMap map = pageResult.toMap();
    // The key's presence alone marks a transfer: an empty "transaction" still gives a result,
    // while a map without the key gives none.
    if (!map.contains(QStringLiteral("transaction")))
        return std::nullopt;
    const QString symbol = map.value(QStringLiteral("symbol")).toString();
    WalletSendResultTron result;
    result.destination = destination;
    result.amount = map.value(QStringLiteral("amount")).toString();
    // "TRX" or an empty symbol leaves the field unset, which marks the native coin and also skips
    // the icon below.
    if (!symbol.isEmpty() && symbol != QLatin1String("TRX"))
        result.symbol = symbol;
    // A broadcast that answered no id leaves it empty.
    result.transaction = map.value(QStringLiteral("transaction")).toString();
    result.comment = nonEmpty(map, "comment");
    if (result.symbol)
        result.iconUrl = nonEmpty(map, "tokenImageUrl");
    return WalletSendResult(result);
}

} // namespace quelt::sendmanager
