#pragma once

#include "LocalAuthentication.h"
#include "lifecycle/AppLifecycle.h"

#include <Address.h>
#include <ValueStream.h>
#include <keystore/SeedList.h>

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

class GeneralStorageService;
class SecureStorageService;

// Unlocking a key with biometrics instead of its password: the password of
// each seed's master key is kept in the encrypted store and handed out only
// after a successful biometric check. Availability is checked at init and
// again at every lifecycle change; once biometrics are unavailable the
// switch turns off, and once the switch is off every remembered password is
// deleted. UI thread only.
class BiometryService final : public QObject, public IBiometryService {
    Q_OBJECT
public:
    using SeedListStream = ValueStream<std::optional<walletcore::keystore::SeedList>>;

    BiometryService(GeneralStorageService &general, SecureStorageService &secure, AppLifecycleService &lifecycle,
                    SeedListStream &seeds, std::shared_ptr<ILocalAuthentication> platform, QObject *parent = nullptr);
    ~BiometryService() override;

    QCoro::Task<void> init();
    bool isAvailable() const override { return m_available.value(); }
    ValueStream<bool> &availabilityStream() { return m_available; }
    bool isEnabled() const override;
    ValueStream<std::optional<bool>> &enabledStream();
    QCoro::Task<QList<BiometricKind>> getAvailableBiometry() override;
    // Switching on asks for biometrics first and changes nothing unless the
    // user passes; every failure is swallowed.
    QCoro::Task<void> setStatus(bool isEnabled, QString localizedReason);
    // Remembers the password under the key's master key, only while
    // biometrics are available.
    QCoro::Task<void> setKeyPassword(QString password, walletcore::PublicKey publicKey);
    // Whether a password is remembered for the key's master key; asks for
    // no biometrics.
    QCoro::Task<bool> hasKeyPassword(walletcore::PublicKey publicKey);
    // Throws BiometryPasswordNotStoredException or BiometryNotAuthException.
    QCoro::Task<QString> getKeyPassword(QString localizedReason, walletcore::PublicKey publicKey);
    QCoro::Task<QString> getKeyPassword(QString localizedReason, QString publicKey) override
    {
        return getKeyPassword(std::move(localizedReason), walletcore::PublicKey(std::move(publicKey)));
    }

    // The master key of the seed holding `publicKey`; the key itself when no seed does.
    walletcore::PublicKey masterKeyOf(const walletcore::PublicKey &publicKey) const;

private:
    QCoro::Task<bool> checkAvailability();
    QCoro::Task<bool> authenticate(QString localizedReason);
    static QCoro::Task<void> recheck(QPointer<BiometryService> self);
    static QCoro::Task<void> forgetPasswords(QPointer<BiometryService> self);
    void onAvailability(bool available);
    void onEnabled(const std::optional<bool> &enabled);

    GeneralStorageService &m_general;
    SecureStorageService &m_secure;
    AppLifecycleService &m_lifecycle;
    SeedListStream &m_seeds;
    std::shared_ptr<ILocalAuthentication> m_platform;
    ValueStream<bool> m_available{false};
    QObject m_listening;
    bool m_started = false;
};

} // namespace quelt::kestrom
