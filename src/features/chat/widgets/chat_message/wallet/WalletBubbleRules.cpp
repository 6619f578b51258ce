#include "WalletBubbleRules.h"

namespace quelt {

bool WalletBubbleRules::isTransfer(const QVariantMap &content)
{
    return content.value(QStringLiteral("msgtype")).toString() == QLatin1String("m.quelt.wallet.send");
}

bool WalletBubbleRules::isNft(const QVariantMap &content)
{
    return content.value(QStringLiteral("msgtype")).toString() == QLatin1String("m.quelt.wallet.nft");
}

QString WalletBubbleRules::nftSource(const QVariantMap &content)
{
    const auto value = content.value(QStringLiteral("src"));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QString WalletBubbleRules::nftName(const QVariantMap &content)
{
    const auto value = content.value(QStringLiteral("name"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace quelt
