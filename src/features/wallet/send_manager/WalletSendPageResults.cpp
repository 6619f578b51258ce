#include "WalletSendPageResults.h"

#include <QVariantMap>

namespace quelt::sendmanager {

namespace {

std::optional<QString> nonEmpty(const QVariantMap &map, const char *key)
{
    const QString value = map.value(QLatin1String(key)).toString();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

std::optional<WalletSendResult> ethereumResultFrom(const QVariant &pageResult, const QString &destination)
{
    const QVariantMap map = pageResult.toMap();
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
    if (result.symbol)
        result.iconUrl = nonEmpty(map, "tokenImageUrl");
    return WalletSendResult(result);
}

std::optional<WalletSendResult> tronResultFrom(const QVariant &pageResult, const QString &destination)
{
    const QVariantMap map = pageResult.toMap();
    if (!map.contains(QStringLiteral("transaction")))
        return std::nullopt;
    const QString symbol = map.value(QStringLiteral("symbol")).toString();
    WalletSendResultTron result;
    result.destination = destination;
    result.amount = map.value(QStringLiteral("amount")).toString();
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
