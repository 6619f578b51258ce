#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace quelt {

// The user's Ethereum address and followed ERC-20 tokens, per Matrix user id.
// Failures of the store underneath propagate as SecureStorageException.
class IEthereumStorage {
public:
    virtual ~IEthereumStorage() = default;

    // The stored 20-byte address, or nothing when none (or none readable) is stored.
    virtual QCoro::Task<std::optional<QByteArray>> getAddress(QString user) = 0;
    // Nothing removes the entry.
    virtual QCoro::Task<> setAddress(QString user, std::optional<QByteArray> address) = 0;
    virtual QCoro::Task<QStringList> getTokens(QString user) = 0;
    virtual QCoro::Task<> addTokens(QString user, QStringList tokens) = 0;
    virtual QCoro::Task<> removeTokens(QString user, QStringList tokens) = 0;
    // Removes the user's address entry, then the tokens entry.
    virtual QCoro::Task<> clean(QString user) = 0;
};

} // namespace quelt
