#pragma once

#include "ISecureStorage.h"

namespace quelt {

// Secrets in the system keychain (Secret Service on Linux, Credential Manager
// on Windows) under one service name. There is deliberately no plain-text
// fallback: when the keychain is unavailable every operation fails.
class KeychainSecureStorage final : public ISecureStorage {
public:
    explicit KeychainSecureStorage(QString service = QStringLiteral("Quelt"));

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;
    // Lists our items through the Secret Service (the keychain library
    // cannot list), then reads each match through the library.
    QCoro::Task<std::map<QString, QString>> findByPrefix(const QString &prefix) override;

private:
    QString m_service;
};

} // namespace quelt
