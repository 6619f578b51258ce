#include "ChainAccountProvider.h"

#include <QVariantMap>

namespace quelt {

QString ChainAccountProvider::ellipse(const QString &text)
{
    if (text.size() <= 6)
        return text;
    return text.left(6) + QStringLiteral("...") + text.right(4);
}

std::optional<QString> ChainAccountProvider::ellipseAddress() const
{
    const auto address = addressString();
    if (!address)
        return std::nullopt;
    return ellipse(*address);
}

QVariantList ChainAccountProvider::tokenRows() const
{
    QVariantList rows;
    for (const TokenChoice &token : followedChoices())
        rows.append(QVariantMap{{QStringLiteral("address"), token.address},
                                {QStringLiteral("name"), token.name},
                                {QStringLiteral("symbol"), token.symbol},
                                {QStringLiteral("balance"), tokenBalanceText(token.address)},
                                {QStringLiteral("iconUrl"), token.iconUrl}});
    return rows;
}

} // namespace quelt
