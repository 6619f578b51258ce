/*
 * Connects the confidentiality page to the wallet's biometry service, current account and seeds.
 * Calls about a password first look up the current account's key, then hand it with the shared
 * services to a free coroutine; without a key or the service they need, they answer false or do
 * nothing. Those coroutines hold what they were passed, so a call already started does not depend
 * on this object staying alive. Checking a password goes through the wallet's seeds, while keeping
 * it and storing the switch are left to the biometry service.
 */
#include "ConfidentialityRepository.h"

#include "SecureBytes.h"

#include <KestromRepository.h>
#include <SeedKeyRepositoryImpl.h>
#include <current/AccountProvider.h>
#include <startup/BiometryService.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConfidentiality, "quelt.profile.confidentiality", QtWarningMsg)

namespace quelt::profile {

namespace {

std::optional<walletcore::PublicKey> currentKey(const std::shared_ptr<kestrom::AccountProvider> &accounts)
{
    if (!accounts || !accounts->currentAccount())
        return std::nullopt;
    return accounts->currentAccount()->publicKey;
}

// Arguments come by value because a coroutine's frame keeps copies of values but not of what
// references point to; service and key thus last through the wait.
QCoro::Task<bool> storedFor(std::shared_ptr<kestrom::BiometryService> biometry, walletcore::PublicKey key)
{
    co_return co_await biometry->hasKeyPassword(std::move(key));
}

// The seed's phrase opens only with the right password: exporting it is the
// check, and the phrase is wiped at once.
QCoro::Task<bool> unlocks(std::shared_ptr<kestrom::KestromRepository> hub, walletcore::PublicKey key, QString password)
{
    bool right = false;
    try {
        const walletcore::keystore::SeedList &seeds = hub->seedList();
        // The account's key serves to find the seed, but the export below is asked for by the
        // seed's own public key. No seed found gives the same answer as a wrong password.
        const auto seed = seeds.findSeedByAnyPublicKey(key);
        if (!seed) {
            crypto::wipe(password);
            co_return false;
        }
        const bool legacy = seed->masterKey.isLegacy();
        walletcore::PublicKey master = seed->publicKey();
        QStringList words = co_await hub->seedKeys().exportSeed(legacy, std::move(master), password);
        // An export that returns no words counts as a refusal, just like one that throws.
        right = !words.isEmpty();
        for (QString &word : words)
            crypto::wipe(word);
    } catch (const std::exception &error) {
        qCInfo(lcConfidentiality) << "the wallet password does not unlock the key:" << error.what();
    }
    crypto::wipe(password);
    co_return right;
}

QCoro::Task<> store(std::shared_ptr<kestrom::BiometryService> biometry, walletcore::PublicKey key, QString password)
{
    co_await biometry->setKeyPassword(password, std::move(key));
    crypto::wipe(password);
}

QCoro::Task<bool> offersFace(std::shared_ptr<kestrom::BiometryService> biometry)
{
    const auto kinds = co_await biometry->getAvailableBiometry();
    co_return kinds.contains(kestrom::BiometricKind::face);
}

QCoro::Task<> switchTo(std::shared_ptr<kestrom::BiometryService> biometry, bool enabled)
{
    co_await biometry->setStatus(enabled, QStringLiteral("Please authenticate to enable biometry"));
}

} // namespace

// Without a biometry service nothing is subscribed. The values the streams deliver are dropped:
// the signals carry none, so listeners read the new state back through the getters.
ConfidentialityRepository::ConfidentialityRepository(std::shared_ptr<kestrom::BiometryService> biometry,
                                                     std::shared_ptr<kestrom::AccountProvider> accounts,
                                                     std::shared_ptr<kestrom::KestromRepository> hub, QObject *parent)
    : IConfidentialityRepository(parent), m_biometry(std::move(biometry)), m_accounts(std::move(accounts)),
      m_hub(std::move(hub))
{
    if (!m_biometry)
        return;
    m_biometry->availabilityStream().subscribe(this, [this](bool) { emit biometryAvailableChanged(); });
    m_biometry->enabledStream().subscribe(this, [this](const std::optional<bool> &) { emit biometryEnabledChanged(); });
}

bool ConfidentialityRepository::biometryAvailable() const { return m_biometry && m_biometry->isAvailable(); }

bool ConfidentialityRepository::biometryEnabled() const { return m_biometry && m_biometry->isEnabled(); }

QCoro::Task<bool> ConfidentialityRepository::useFaceBiometry()
{
    // The captureless lambda yields an already finished task, so this method can stay an ordinary
    // function that reads its fields before it returns.
    if (!m_biometry)
        return []() -> QCoro::Task<bool> { co_return false; }();
    return offersFace(m_biometry);
}

QCoro::Task<bool> ConfidentialityRepository::passwordStored()
{
    const auto key = currentKey(m_accounts);
    if (!key || !m_biometry)
        return []() -> QCoro::Task<bool> { co_return false; }();
    return storedFor(m_biometry, *key);
}

QCoro::Task<bool> ConfidentialityRepository::checkPassword(QString password)
{
    // The key is fixed before any wait, so switching accounts during the check does not change
    // whose password is tested.
    const auto key = currentKey(m_accounts);
    if (!key || !m_hub) {
        crypto::wipe(password);
        return []() -> QCoro::Task<bool> { co_return false; }();
    }
    return unlocks(m_hub, *key, std::move(password));
}

QCoro::Task<> ConfidentialityRepository::storePassword(QString password)
{
    const auto key = currentKey(m_accounts);
    if (!key || !m_biometry) {
        crypto::wipe(password);
        return []() -> QCoro::Task<> { co_return; }();
    }
    return store(m_biometry, *key, std::move(password));
}

QCoro::Task<> ConfidentialityRepository::setBiometryEnabled(bool enabled)
{
    if (!m_biometry)
        return []() -> QCoro::Task<> { co_return; }();
    return switchTo(m_biometry, enabled);
}

} // namespace quelt::profile
