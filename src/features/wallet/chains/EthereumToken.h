#pragma once

#include "Erc20.h"
#include "UInt256.h"

#include <QString>

#include <memory>
#include <optional>

namespace quelt {

class IEthereumToken {
public:
    virtual ~IEthereumToken() = default;
    // EIP-55 text of the contract address.
    virtual QString address() const = 0;
    virtual QString name() const = 0;
    virtual QString symbol() const = 0;
};

// A token the user follows, with what its contract said about itself.
class EthereumToken final : public IEthereumToken {
public:
    EthereumToken(std::shared_ptr<chains::Erc20> contract, QString name, QString symbol, bool noIcon,
                  chains::UInt256 decimals, QString assetsBase);

    QString address() const override { return m_contract->address(); }
    QString name() const override { return m_name; }
    QString symbol() const override { return m_symbol; }
    bool noIcon() const { return m_noIcon; }
    chains::UInt256 decimals() const { return m_decimals; }
    const std::shared_ptr<chains::Erc20> &contract() const { return m_contract; }
    // The logo in the token-logo repository; nothing when the token has none there.
    std::optional<QString> iconUrl() const;
    // The native coin's logo under the same base.
    static QString nativeIconUrl(const QString &assetsBase);

private:
    std::shared_ptr<chains::Erc20> m_contract;
    QString m_name;
    QString m_symbol;
    bool m_noIcon;
    chains::UInt256 m_decimals;
    QString m_assetsBase;
};

} // namespace quelt
