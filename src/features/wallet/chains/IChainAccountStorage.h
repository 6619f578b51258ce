#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace quelt {

// The user's address on one chain and the tokens followed there, per Matrix
// user id. Each chain's interface says what an absent address means to
// setAddress.
class IChainAccountStorage {
public:
    virtual ~IChainAccountStorage() = default;

    // The stored address, or nothing when none (or none readable) is stored.
    virtual QCoro::Task<std::optional<QByteArray>> getAddress(QString user) = 0;
    virtual QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) = 0;
    virtual QCoro::Task<QStringList> getTokens(QString user) = 0;
    virtual QCoro::Task<> addTokens(QString user, QStringList tokens) = 0;
    virtual QCoro::Task<> removeTokens(QString user, QStringList tokens) = 0;
    // Removes the user's address entry, then the tokens entry.
    virtual QCoro::Task<> clean(QString user) = 0;
};

} // namespace quelt
