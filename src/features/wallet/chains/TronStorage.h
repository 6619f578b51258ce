#pragma once

#include "ChainAccountStorage.h"
#include "IChainAccountStorage.h"

#include <memory>

namespace quelt {

// The user's 21-byte Tron address and followed TRC-20 tokens, per Matrix
// user id: "<address prefix>_<user>" holds the base58 address, "<tokens
// prefix>_<user>" the token addresses joined by ";". Setting no address does
// nothing.
class ITronStorage : public IChainAccountStorage {};

class TronStorage final : public ChainAccountStorage<ITronStorage> {
public:
    static inline const QString AddressPrefix = QStringLiteral("TRON_ADDRESS_KEY");
    static inline const QString TokensPrefix = QStringLiteral("TRON_TOKENS_KEY");

    explicit TronStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix = AddressPrefix,
                         QString tokensPrefix = TokensPrefix);

    QCoro::Task<std::optional<QByteArray>> getAddress(QString user) override;
    QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) override;
};

} // namespace quelt
