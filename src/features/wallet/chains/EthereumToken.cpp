#include "EthereumToken.h"

namespace quelt {

EthereumToken::EthereumToken(std::shared_ptr<chains::Erc20> contract, QString name, QString symbol, bool noIcon,
                             chains::UInt256 decimals, QString assetsBase)
    : m_contract(std::move(contract)), m_name(std::move(name)), m_symbol(std::move(symbol)), m_noIcon(noIcon),
      m_decimals(decimals), m_assetsBase(std::move(assetsBase))
{
}

std::optional<QString> EthereumToken::iconUrl() const
{
    if (m_noIcon)
        return std::nullopt;
    return m_assetsBase + QStringLiteral("assets/") + address() + QStringLiteral("/logo.png");
}

QString EthereumToken::nativeIconUrl(const QString &assetsBase) { return assetsBase + QStringLiteral("info/logo.png"); }

} // namespace quelt
