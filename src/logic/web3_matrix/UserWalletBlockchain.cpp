#include "UserWalletBlockchain.h"

#include "EverJson.h"

namespace quelt {

QString wireName(UserWalletBlockchain chain)
{
    switch (chain) {
    case UserWalletBlockchain::everscale: return QStringLiteral("everscale");
    case UserWalletBlockchain::ethereum: return QStringLiteral("ethereum");
    case UserWalletBlockchain::arbitrum: return QStringLiteral("arbitrum");
    case UserWalletBlockchain::bsc: return QStringLiteral("bsc");
    case UserWalletBlockchain::venom: return QStringLiteral("venom");
    case UserWalletBlockchain::tron: return QStringLiteral("tron");
    }
    return {};
}

std::optional<UserWalletBlockchain> userWalletBlockchainFromWire(const QString &name)
{
    for (const auto chain : allUserWalletBlockchains) {
        if (wireName(chain) == name)
            return chain;
    }
    return std::nullopt;
}

QString displayName(UserWalletBlockchain chain)
{
    switch (chain) {
    case UserWalletBlockchain::everscale:
        return QStringLiteral("Everscale");
    case UserWalletBlockchain::ethereum:
        return QStringLiteral("Ethereum");
    case UserWalletBlockchain::arbitrum:
        return QStringLiteral("Arbitrum");
    case UserWalletBlockchain::bsc:
        return QStringLiteral("Binance Smart Chain");
    case UserWalletBlockchain::venom:
        return QStringLiteral("Venom");
    case UserWalletBlockchain::tron:
        return QStringLiteral("Tron");
    }
    return QString();
}

QString describe(UserWalletBlockchain chain) { return QStringLiteral("UserWalletBlockchain.") + wireName(chain); }

std::optional<UserWallet> UserWallet::fromJson(const QJsonObject &json)
{
    QString address = EverJson::requiredString(json, QStringLiteral("address"));
    const auto chain = userWalletBlockchainFromWire(EverJson::requiredString(json, QStringLiteral("blockchain")));
    if (!chain)
        return std::nullopt;
    return UserWallet{std::move(address), *chain};
}

} // namespace quelt
