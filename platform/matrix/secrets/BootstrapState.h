#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace quelt::matrix {

// The states of the bootstrap dialogue, in order. Each one that asks a
// question names the answers of SecureBootstrap it accepts.
namespace bootstrap {
// A step is running; no answer.
struct Loading {};
// The account holds secrets: wipeSecretStorage(true / false).
struct AskWipeSecretStorage {};
// The default key is usable: useExistingSecretStorage(true / false).
struct AskUseExistingSecretStorage {
    QString keyId;
};
// Secrets stored under other keys would have to be opened first:
// unlockedOldSecretStorage().
struct AskUnlockOldSecretStorage {
    QStringList keyIds;
};
// Stored secrets no usable key opens: ignoreBadSecrets().
struct AskBadSecrets {
    QStringList names;
};
// A new key is to be made: newSecretStorage().
struct AskNewSecretStorage {};
// The default key is chosen: unlockSecretStorage(text), then
// openExistingSecretStorage().
struct OpenExistingSecretStorage {
    QString keyId;
    bool hasPassphrase = false;
};
// Cross-signing is set up: wipeCrossSigning(true / false).
struct AskWipeCrossSigning {};
// Cross-signing is missing: setupCrossSigning().
struct AskSetupCrossSigning {};
// A key-backup secret exists: wipeOnlineKeyBackup(true / false).
struct AskWipeOnlineKeyBackup {};
// No key-backup secret: setupOnlineKeyBackup().
struct AskSetupOnlineKeyBackup {};
// A step failed; final.
struct Error {
    QString message;
};
// Finished; final.
struct Done {};
} // namespace bootstrap

using BootstrapState =
    std::variant<bootstrap::Loading, bootstrap::AskWipeSecretStorage, bootstrap::AskUseExistingSecretStorage,
                 bootstrap::AskUnlockOldSecretStorage, bootstrap::AskBadSecrets, bootstrap::AskNewSecretStorage,
                 bootstrap::OpenExistingSecretStorage, bootstrap::AskWipeCrossSigning, bootstrap::AskSetupCrossSigning,
                 bootstrap::AskWipeOnlineKeyBackup, bootstrap::AskSetupOnlineKeyBackup, bootstrap::Error,
                 bootstrap::Done>;

// The same order as an enumeration, for tables over the states.
enum class BootstrapStep {
    Loading,
    AskWipeSecretStorage,
    AskUseExistingSecretStorage,
    AskUnlockOldSecretStorage,
    AskBadSecrets,
    AskNewSecretStorage,
    OpenExistingSecretStorage,
    AskWipeCrossSigning,
    AskSetupCrossSigning,
    AskWipeOnlineKeyBackup,
    AskSetupOnlineKeyBackup,
    Error,
    Done,
};

inline BootstrapStep stepOf(const BootstrapState &state) { return static_cast<BootstrapStep>(state.index()); }
QString stepName(BootstrapStep step);
inline QString stateName(const BootstrapState &state) { return stepName(stepOf(state)); }
// "BootstrapState.<name>(<fields>)"; no state holds a secret.
QString describe(const BootstrapState &state);

} // namespace quelt::matrix
