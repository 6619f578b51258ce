#pragma once

#include "ISecureStorage.h"
#include "TokenListStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quelt {

// The user's Tron address and followed TRC-20 tokens, per Matrix user id:
// "<address prefix>_<user>" holds the base58 address, "<tokens prefix>_<user>"
// the token addresses joined by ";".
class ITronStorage {
public:
    virtual ~ITronStorage() = default;
    // The stored 21-byte address, or nothing when none (or none readable) is stored.
    virtual QCoro::Task<std::optional<QByteArray>> getAddress(QString user) = 0;
    // Does nothing for an absent address.
    virtual QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) = 0;
    virtual QCoro::Task<QStringList> getTokens(QString user) = 0;
    virtual QCoro::Task<> addTokens(QString user, QStringList tokens) = 0;
    virtual QCoro::Task<> removeTokens(QString user, QStringList tokens) = 0;
    virtual QCoro::Task<> clean(QString user) = 0;
};

class TronStorage final : public ITronStorage {
public:
    static inline const QString AddressPrefix = QStringLiteral("TRON_ADDRESS_KEY");
    static inline const QString TokensPrefix = QStringLiteral("TRON_TOKENS_KEY");

    explicit TronStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix = AddressPrefix,
                         QString tokensPrefix = TokensPrefix);

    QCoro::Task<std::optional<QByteArray>> getAddress(QString user) override;
    QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) override;
    QCoro::Task<QStringList> getTokens(QString user) override { co_return co_await m_tokens.get(user); }
    QCoro::Task<> addTokens(QString user, QStringList tokens) override { co_await m_tokens.add(user, tokens); }
    QCoro::Task<> removeTokens(QString user, QStringList tokens) override { co_await m_tokens.remove(user, tokens); }
    QCoro::Task<> clean(QString user) override;

private:
    QString addressKey(const QString &user) const { return m_addressPrefix + u'_' + user; }

    std::shared_ptr<ISecureStorage> m_storage;
    QString m_addressPrefix;
    TokenListStore m_tokens;
};

} // namespace quelt
