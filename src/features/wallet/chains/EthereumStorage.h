#pragma once

#include "ChainAccountStorage.h"
#include "IEthereumStorage.h"

#include <memory>

namespace quelt {

// Entries "<address prefix>_<user>" holding "0x" and 40 lower-case hex digits,
// and "<tokens prefix>_<user>" holding token addresses joined by ";".
class EthereumStorage final : public ChainAccountStorage<IEthereumStorage> {
public:
    static inline const QString AddressPrefix = QStringLiteral("ETH_ADDRESS_KEY");
    static inline const QString TokensPrefix = QStringLiteral("ETH_TOKENS_KEY");

    explicit EthereumStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix = AddressPrefix,
                             QString tokensPrefix = TokensPrefix);

    QCoro::Task<std::optional<QByteArray>> getAddress(QString user) override;
    QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) override;
};

} // namespace quelt
