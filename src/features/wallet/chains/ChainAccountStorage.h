#pragma once

// The secure-store side both chains' account storages share: the address
// entry "<address prefix>_<user>" and the token list "<tokens prefix>_<user>"
// (TokenListStore). Each chain reads and writes its own address text.

#include "ISecureStorage.h"
#include "TokenListStore.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <utility>

namespace quelt {

template <typename Interface>
class ChainAccountStorage : public Interface {
public:
    QCoro::Task<QStringList> getTokens(QString user) override { co_return co_await m_tokens.get(user); }
    QCoro::Task<> addTokens(QString user, QStringList tokens) override { co_await m_tokens.add(user, tokens); }
    QCoro::Task<> removeTokens(QString user, QStringList tokens) override { co_await m_tokens.remove(user, tokens); }
    QCoro::Task<> clean(QString user) override
    {
        co_await m_storage->remove(addressKey(user));
        co_await m_tokens.clear(user);
    }

protected:
    ChainAccountStorage(std::shared_ptr<ISecureStorage> storage, QString addressPrefix, QString tokensPrefix)
        : m_storage(storage), m_addressPrefix(std::move(addressPrefix)), m_tokens(std::move(tokensPrefix), storage)
    {
    }

    QString addressKey(const QString &user) const { return m_addressPrefix + u'_' + user; }

    std::shared_ptr<ISecureStorage> m_storage;

private:
    QString m_addressPrefix;
    TokenListStore m_tokens;
};

} // namespace quelt
