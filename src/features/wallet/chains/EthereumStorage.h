#pragma once

#include "IEthereumStorage.h"
#include "ISecureStorage.h"
#include "TokenListStore.h"

#include <memory>

namespace quelt {

// Entries "<address prefix>_<user>" holding "0x" and 40 lower-case hex digits,
// and "<tokens prefix>_<user>" holding token addresses joined by ";".
class EthereumStorage final : public IEthereumStorage {
public:
    static inline const QString AddressPrefix = QStringLiteral("ETH_ADDRESS_KEY");
    static inline const QString TokensPrefix = QStringLiteral("ETH_TOKENS_KEY");

    explicit EthereumStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix = AddressPrefix,
                             QString tokensPrefix = TokensPrefix);

    QCoro::Task<std::optional<QByteArray>> getAddress(QString user) override;
    QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) override;
    QCoro::Task<QStringList> getTokens(QString user) override;
    QCoro::Task<> addTokens(QString user, QStringList tokens) override;
    QCoro::Task<> removeTokens(QString user, QStringList tokens) override;
    QCoro::Task<> clean(QString user) override;

private:
    QString addressKey(const QString &user) const { return m_addressPrefix + u'_' + user; }

    std::shared_ptr<ISecureStorage> m_storage;
    QString m_addressPrefix;
    TokenListStore m_tokens;
};

} // namespace quelt
