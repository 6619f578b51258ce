#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quelt {
class ISecureStorage;
namespace json {
class JsonContainerStore;
}
} // namespace quelt

namespace quelt::kestrom {

class IEncryptedKeyValueStore;

// Brings the wallet's stored data from older layouts to the current one:
// step 1 moves the stores out of the encrypted store (and the "pellar:"
// flags out of the keyring) into JSON containers, step 2 empties the balance
// caches, step 3 re-keys the token and price containers by network kind.
//
// The stored version is the last step that completed. A step that fails
// ends the run without changing it, and runs again at the next start; every
// step can run twice without harm, and the legacy data of step 1 is deleted
// only once its containers are on disk.
class StorageMigrationService {
public:
    static constexpr int kCurrentVersion = 3;
    static inline const QString kVersionKey = QStringLiteral("version");
    static inline const QString kFlagPrefix = QStringLiteral("pellar:");
    static inline const QString kAppContainer = QStringLiteral("app_storage_service");
    static const QStringList &legacyDomains();
    static const QStringList &networkKeyedContainers();

    StorageMigrationService(json::JsonContainerStore &containers, IEncryptedKeyValueStore &encrypted,
                            ISecureStorage &secureStorage);

    // The stored version; 0 when absent or not a whole number.
    int currentVersion();
    bool needMigration() { return currentVersion() < kCurrentVersion; }
    // Runs the steps the stored version still needs; a failing step is
    // logged and ends the run.
    QCoro::Task<void> migrate();

    // The text form of the network kind an old key stands for, or nothing
    // when the key stands for none (a negative code).
    static std::optional<QString> networkKindOf(const QString &key);

private:
    QCoro::Task<void> applyV1();
    QCoro::Task<void> completeV1();
    void applyV2();
    void applyV3();
    void setVersion(int version);

    json::JsonContainerStore &m_containers;
    IEncryptedKeyValueStore &m_encrypted;
    ISecureStorage &m_secureStorage;
};

} // namespace quelt::kestrom
