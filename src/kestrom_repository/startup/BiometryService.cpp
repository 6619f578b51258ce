/*
 * Keeps three things in step: whether the device can check biometrics now, whether the user's
 * biometric switch is on, and which key passwords are remembered. init() makes the first check,
 * then listens to the lifecycle, the availability and the switch; a switch that is off or unset
 * clears the remembered passwords. Password calls map a key to its seed's master key first, so
 * keys of one seed share an entry. init(), recheck(), authenticate() and setStatus() test a
 * QPointer after a wait, since the service may be destroyed meanwhile.
 */
#include "BiometryService.h"

#include "stores/GeneralStorageService.h"
#include "storage/KestromStorageService.h"

#include <SecureBytes.h>

#include <QLoggingCategory>
#include <QPointer>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcBiometry, "quelt.wallet.biometry")
}

BiometryService::BiometryService(GeneralStorageService &general, SecureStorageService &secure,
                                 AppLifecycleService &lifecycle, SeedListStream &seeds,
                                 std::shared_ptr<ILocalAuthentication> platform, QObject *parent)
    : QObject(parent), m_general(general), m_secure(secure), m_lifecycle(lifecycle), m_seeds(seeds),
      m_platform(platform ? std::move(platform) : std::make_shared<NoLocalAuthentication>())
{
}

BiometryService::~BiometryService() = default;

QCoro::Task<void> BiometryService::init()
{
    QPointer<BiometryService> self(this);
    const bool available = co_await checkAvailability();
    if (!self)
        co_return;
    // A second init() call still refreshes the availability; the subscriptions below are made
    // once. The flag is tested after the wait, so of two overlapping calls the one that resumes
    // first subscribes.
    m_available.add(available);
    if (m_started)
        co_return;
    m_started = true;
    m_lifecycle.stateStream().subscribe(&m_listening, [this](const std::optional<AppLifecycleState> &) {
        recheck(this);
    });
    m_available.subscribe(&m_listening, [this](bool value) { onAvailability(value); });
    m_general.biometryStream().subscribe(&m_listening, [this](const std::optional<bool> &value) { onEnabled(value); });
    if (m_lifecycle.stateStream().value())
        recheck(this);
    // Both handlers are run once by hand for the values held now: with the switch off or not set,
    // this already clears the passwords at start-up.
    onAvailability(m_available.value());
    onEnabled(m_general.biometryStream().value());
}

void BiometryService::onAvailability(bool available)
{
    // Only the switch is turned off here. The passwords go when the switch's stream reports the
    // change to onEnabled().
    if (!available && m_general.isBiometryEnabled())
        m_general.setIsBiometryEnabled(false);
}

void BiometryService::onEnabled(const std::optional<bool> &enabled)
{
    if (!enabled.value_or(false))
        forgetPasswords(this);
}

QCoro::Task<void> BiometryService::forgetPasswords(QPointer<BiometryService> self)
{
    try {
        co_await self->m_secure.clearKeyPasswords();
    } catch (const std::exception &error) {
        qCWarning(lcBiometry) << "cannot forget the remembered key passwords:" << error.what();
    }
}

QCoro::Task<void> BiometryService::recheck(QPointer<BiometryService> self)
{
    // checkAvailability() starts before the first suspension, while the service still exists;
    // afterwards it may be gone, so self is tested before the result is stored.
    const bool available = co_await self->checkAvailability();
    if (self)
        self->m_available.add(available);
}

QCoro::Task<bool> BiometryService::checkAvailability()
{
    // The local copy keeps the platform object alive through the three waits, even if the service
    // is destroyed meanwhile.
    auto platform = m_platform;
    try {
        const bool canCheck = co_await platform->canCheckBiometrics();
        const bool supported = co_await platform->isDeviceSupported();
        const QList<BiometricKind> kinds = co_await platform->getAvailableBiometrics();
        // All three must hold: a supported device that lists no biometric kinds gives true, true
        // and an empty list, so false.
        co_return canCheck && supported && !kinds.isEmpty();
    } catch (const std::exception &error) {
        qCWarning(lcBiometry) << "cannot check for biometrics:" << error.what();
        co_return false;
    }
}

bool BiometryService::isEnabled() const { return m_general.isBiometryEnabled(); }

ValueStream<std::optional<bool>> &BiometryService::enabledStream() { return m_general.biometryStream(); }

QCoro::Task<QList<BiometricKind>> BiometryService::getAvailableBiometry()
{
    if (!m_available.value())
        co_return QList<BiometricKind>{};
    auto platform = m_platform;
    co_return co_await platform->getAvailableBiometrics();
}

QCoro::Task<bool> BiometryService::authenticate(QString localizedReason)
{
    QPointer<BiometryService> self(this);
    auto platform = m_platform;
    std::exception_ptr failure;
    try {
        co_return co_await platform->authenticate(localizedReason);
    } catch (...) {
        // co_await is not allowed inside a handler, so the error is carried out of it, the
        // availability is checked again, and the caller then gets the original error.
        failure = std::current_exception();
    }
    // A failing platform call may mean the biometrics went away.
    if (self) {
        const bool available = co_await self->checkAvailability();
        if (self)
            self->m_available.add(available);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> BiometryService::setStatus(bool isEnabled, QString localizedReason)
{
    QPointer<BiometryService> self(this);
    try {
        if (isEnabled) {
            const bool passed = co_await authenticate(localizedReason);
            if (!passed || !self)
                co_return;
        }
        self->m_general.setIsBiometryEnabled(isEnabled);
    } catch (const std::exception &error) {
        qCWarning(lcBiometry) << "cannot switch biometric unlock:" << error.what();
    }
}

walletcore::PublicKey BiometryService::masterKeyOf(const walletcore::PublicKey &publicKey) const
{
    const auto &list = m_seeds.value();
    if (!list)
        return publicKey;
    const auto seed = list->findSeedByAnyPublicKey(publicKey);
    return seed ? seed->publicKey() : publicKey;
}

QCoro::Task<void> BiometryService::setKeyPassword(QString password, walletcore::PublicKey publicKey)
{
    if (!m_available.value())
        co_return;
    co_await m_secure.setKeyPassword(password, masterKeyOf(publicKey).publicKey());
}

QCoro::Task<bool> BiometryService::hasKeyPassword(walletcore::PublicKey publicKey)
{
    std::optional<QString> password = co_await m_secure.getKeyPassword(masterKeyOf(publicKey).publicKey());
    const bool stored = password.has_value();
    // Only presence is asked for, so this copy of the password is overwritten before it is
    // released.
    if (password)
        crypto::wipe(*password);
    co_return stored;
}

QCoro::Task<QString> BiometryService::getKeyPassword(QString localizedReason, walletcore::PublicKey publicKey)
{
    // The store is read first, so a key without a remembered password fails before the user is
    // asked for biometrics.
    const std::optional<QString> password = co_await m_secure.getKeyPassword(masterKeyOf(publicKey).publicKey());
    if (!password)
        throw BiometryPasswordNotStoredException();
    if (!co_await authenticate(localizedReason))
        throw BiometryNotAuthException();
    co_return *password;
}

} // namespace quelt::kestrom
