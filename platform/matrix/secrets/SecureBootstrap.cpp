/*
 * Drives a question-and-answer state machine for one account's secret storage, then cross-signing,
 * then the key backup. Each answer method first passes require, which ties it to one state, and
 * then either moves on at once through setState or hands asynchronous work to run. run shows
 * Loading while the work is pending and turns its result, or its exception, into the next state.
 * Member functions named for a question or for what comes after an answer choose that next state
 * from what the account holds. Coroutines here can outlive the object, so they keep a copy of the
 * shared m_alive flag.
 */
#include "SecureBootstrap.h"

#include "../MatrixClient.h"
#include "AccountSecrets.h"
#include "CrossSigning.h"
#include "KeyBackup.h"
#include "SecretStorage.h"

#include <QLoggingCategory>

namespace quelt::matrix {

// The QtInfoMsg threshold keeps the state trace in setState silent unless logging rules enable
// debug output.
Q_LOGGING_CATEGORY(lcSecureBootstrap, "quelt.matrix.bootstrap", QtInfoMsg)

SecureBootstrap::SecureBootstrap(AccountSecrets &secrets, QObject *parent)
    : QObject(parent), m_secrets(secrets), m_secretsAlive(&secrets)
{
    // Checked before any storage access. A throw here means the destructor never runs, so no keys
    // are closed.
    if (!secrets.encryption())
        throw BootstrapException(BootstrapStep::Error, QStringLiteral("the client has no end-to-end encryption"));
    if (secrets.storage().accountHoldsSecrets())
        m_state = bootstrap::AskWipeSecretStorage{};
    else
        m_state = bootstrap::AskNewSecretStorage{};
}

// Clearing the flag comes first, so a suspended coroutine that resumes later leaves this object
// alone. closeKeys wipes every open key of the account's storage, not just the one this dialogue
// made or opened.
SecureBootstrap::~SecureBootstrap()
{
    *m_alive = false;
    // The account's secrets go with their client, which may be gone first
    // (signed out while a screen still held this dialogue).
    if (m_secretsAlive)
        m_secrets.storage().closeKeys();
}

QCoro::Task<> SecureBootstrap::readAccount()
{
    // The local copy lives in the coroutine frame. Reading m_alive through this after a co_await
    // would touch freed memory if the dialogue had been destroyed meanwhile.
    auto alive = m_alive;
    co_await m_secrets.storage().readFromServer();
    if (!*alive)
        co_return;
    // Gathered in a local and published in one assignment, so accountKeys() never shows a
    // half-read result.
    AccountKeys found;
    found.secretStorage = m_secrets.storage().accountHoldsSecrets();
    found.crossSigning = co_await m_secrets.crossSigning().isSetUpOnServer();
    if (!*alive)
        co_return;
    const auto backup = co_await m_secrets.keyBackup().findCurrentVersion();
    if (!*alive)
        co_return;
    found.keyBackup = backup.has_value();
    m_accountKeys = found;
    // An answer given during the reads keeps its state, while accountKeys() is still updated.
    // Below, m_state is set directly, so the callback is not told; the caller looks at state()
    // after awaiting.
    if (m_answered)
        co_return;
    if (found.secretStorage)
        m_state = bootstrap::AskWipeSecretStorage{};
    else
        m_state = bootstrap::AskNewSecretStorage{};
    qCInfo(lcSecureBootstrap).noquote() << "[SecureBootstrap] the account holds" << (found.secretStorage ? "secret storage" : "no secret storage")
                                        << (found.crossSigning ? "and cross-signing" : "and no cross-signing")
                                        << (found.keyBackup ? "and a key backup" : "and no key backup");
}

// Example: wipeCrossSigning during AskNewSecretStorage throws with that step and leaves the state
// as it was. m_answered is set before the check, so even a refused answer stops readAccount from
// choosing the first state.
void SecureBootstrap::require(BootstrapStep step, const char *answer)
{
    m_answered = true;
    if (this->step() != step)
        throw BootstrapException(this->step(), QStringLiteral("%1 does not answer %2")
                                                   .arg(QString::fromLatin1(answer), stateName(m_state)));
}

void SecureBootstrap::setState(BootstrapState state)
{
    m_state = std::move(state);
    qCDebug(lcSecureBootstrap).noquote() << "[SecureBootstrap]" << describe(m_state);
    if (m_callback) {
        // A copy: the callback may answer and so replace m_state.
        const BootstrapState reported = m_state;
        m_callback(reported);
    }
}

void SecureBootstrap::run(std::function<QCoro::Task<BootstrapState>()> step)
{
    // No answer method accepts Loading, so an answer given while the step runs throws instead of
    // starting a second one.
    setState(bootstrap::Loading{});
    auto alive = m_alive;
    // The lambda captures nothing because its closure dies at the end of this statement;
    // parameters are kept in the coroutine frame. Nobody awaits the returned task, so exceptions
    // have to become an Error state inside.
    [](SecureBootstrap *self, std::shared_ptr<bool> alive, std::function<QCoro::Task<BootstrapState>()> step) -> QCoro::Task<> {
        BootstrapState next;
        try {
            next = co_await step();
        } catch (const std::exception &e) {
            next = bootstrap::Error{QString::fromUtf8(e.what())};
        }
        if (*alive)
            self->setState(std::move(next));
    }(this, alive, std::move(step));
}

BootstrapState SecureBootstrap::afterKeepingStorage() const
{
    const SecretStorage &storage = m_secrets.storage();
    // A usable default key implies that defaultKeyId() has a value, which makes the dereference
    // valid.
    if (storage.hasUsableDefaultKey())
        return bootstrap::AskUseExistingSecretStorage{*storage.defaultKeyId()};
    return afterRefusingExisting();
}

BootstrapState SecureBootstrap::afterRefusingExisting() const
{
    const QStringList bad = m_secrets.storage().unusableSecrets();
    if (!bad.isEmpty())
        return bootstrap::AskBadSecrets{bad};
    return bootstrap::AskUnlockOldSecretStorage{m_secrets.storage().otherKeyIds()};
}

QCoro::Task<BootstrapState> SecureBootstrap::crossSigningQuestion()
{
    const bool setUp = co_await m_secrets.crossSigning().isSetUpOnServer();
    if (setUp)
        co_return bootstrap::AskWipeCrossSigning{};
    co_return bootstrap::AskSetupCrossSigning{};
}

BootstrapState SecureBootstrap::keyBackupQuestion() const
{
    // Decided by whether the backup key is stored as a secret, not by the server's backup version
    // in accountKeys().
    if (m_secrets.storage().isSecretStored(SecretStorage::kBackupKey))
        return bootstrap::AskWipeOnlineKeyBackup{};
    return bootstrap::AskSetupOnlineKeyBackup{};
}

void SecureBootstrap::wipeSecretStorage(bool wipe)
{
    require(BootstrapStep::AskWipeSecretStorage, "wipeSecretStorage");
    // Wiping carries nothing of the old storage over.
    setState(wipe ? BootstrapState(bootstrap::AskNewSecretStorage{}) : afterKeepingStorage());
}

void SecureBootstrap::useExistingSecretStorage(bool use)
{
    require(BootstrapStep::AskUseExistingSecretStorage, "useExistingSecretStorage");
    if (!use) {
        setState(afterRefusingExisting());
        return;
    }
    // Copied out, because setState replaces the state that holds it.
    const QString keyId = std::get<bootstrap::AskUseExistingSecretStorage>(m_state).keyId;
    const auto description = m_secrets.storage().keyDescription(keyId);
    setState(bootstrap::OpenExistingSecretStorage{keyId, description && description->passphrase.has_value()});
}

void SecureBootstrap::ignoreBadSecrets()
{
    require(BootstrapStep::AskBadSecrets, "ignoreBadSecrets");
    setState(bootstrap::AskUnlockOldSecretStorage{m_secrets.storage().otherKeyIds()});
}

void SecureBootstrap::unlockedOldSecretStorage()
{
    require(BootstrapStep::AskUnlockOldSecretStorage, "unlockedOldSecretStorage");
    // Only moves the dialogue on; no old key is opened or checked here.
    setState(bootstrap::AskNewSecretStorage{});
}

void SecureBootstrap::newSecretStorage()
{
    require(BootstrapStep::AskNewSecretStorage, "newSecretStorage");
    run([this]() -> QCoro::Task<BootstrapState> {
        // Set before the cross-signing question, so recoveryKey() can still give the new key if
        // that question fails and the dialogue ends in Error.
        m_keyId = co_await m_secrets.storage().createDefaultKey();
        co_return co_await crossSigningQuestion();
    });
}

QCoro::Task<> SecureBootstrap::unlockSecretStorage(QString recoveryKeyOrPassphrase)
{
    require(BootstrapStep::OpenExistingSecretStorage, "unlockSecretStorage");
    const QString keyId = std::get<bootstrap::OpenExistingSecretStorage>(m_state).keyId;
    auto alive = m_alive;
    // A failure goes to the caller and the state stays, so another key can be tried. Success does
    // not advance the dialogue either; openExistingSecretStorage does that.
    co_await m_secrets.storage().openKey(keyId, std::move(recoveryKeyOrPassphrase));
    if (*alive)
        m_keyId = keyId;
}

void SecureBootstrap::openExistingSecretStorage()
{
    require(BootstrapStep::OpenExistingSecretStorage, "openExistingSecretStorage");
    const QString keyId = std::get<bootstrap::OpenExistingSecretStorage>(m_state).keyId;
    if (!m_secrets.storage().isKeyOpen(keyId))
        throw BootstrapException(step(), QStringLiteral("the secret-storage key is not unlocked"));
    run([this]() -> QCoro::Task<BootstrapState> {
        co_await m_secrets.storage().cacheSecrets();
        co_return co_await crossSigningQuestion();
    });
}

void SecureBootstrap::wipeCrossSigning(bool wipe)
{
    require(BootstrapStep::AskWipeCrossSigning, "wipeCrossSigning");
    // Wiping removes nothing at this point, it only leads to the setup question. Keeping skips
    // setup and goes on to the backup.
    setState(wipe ? BootstrapState(bootstrap::AskSetupCrossSigning{}) : keyBackupQuestion());
}

void SecureBootstrap::setupCrossSigning()
{
    require(BootstrapStep::AskSetupCrossSigning, "setupCrossSigning");
    run([this]() -> QCoro::Task<BootstrapState> {
        co_await m_secrets.crossSigning().setUp();
        co_return keyBackupQuestion();
    });
}

void SecureBootstrap::wipeOnlineKeyBackup(bool wipe)
{
    require(BootstrapStep::AskWipeOnlineKeyBackup, "wipeOnlineKeyBackup");
    if (wipe) {
        setState(bootstrap::AskSetupOnlineKeyBackup{});
        return;
    }
    // Kept: new room keys go into it once its key is at hand here.
    run([this]() -> QCoro::Task<BootstrapState> {
        if (!m_secrets.keyBackup().isEnabled())
            co_await m_secrets.keyBackup().enableFromSecrets();
        co_return bootstrap::Done{};
    });
}

void SecureBootstrap::setupOnlineKeyBackup()
{
    require(BootstrapStep::AskSetupOnlineKeyBackup, "setupOnlineKeyBackup");
    run([this]() -> QCoro::Task<BootstrapState> {
        co_await m_secrets.keyBackup().create();
        co_return bootstrap::Done{};
    });
}

QString SecureBootstrap::recoveryKey() const
{
    return m_keyId.isEmpty() ? QString() : m_secrets.storage().recoveryKey(m_keyId);
}

} // namespace quelt::matrix
