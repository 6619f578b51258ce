#pragma once

// What the wallet screens use of biometric unlock: whether it is switched on
// and usable now, which kinds the device offers, and the remembered password
// of a key after a successful biometric check.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <stdexcept>

namespace quelt::kestrom {

enum class BiometricKind { face, fingerprint, iris, strong, weak };

// No password is remembered for the key's seed.
class BiometryPasswordNotStoredException : public std::runtime_error {
public:
    BiometryPasswordNotStoredException() : std::runtime_error("no password is remembered for this key") {}
};

// The user failed or cancelled the biometric check.
class BiometryNotAuthException : public std::runtime_error {
public:
    BiometryNotAuthException() : std::runtime_error("the biometric check did not pass") {}
};

// The platform could not run the check at all (biometry unusable).
class BiometryPlatformException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IBiometryService {
public:
    virtual ~IBiometryService() = default;

    // The general store's biometry switch (false when unset).
    virtual bool isEnabled() const = 0;
    // The current availability value.
    virtual bool isAvailable() const = 0;
    // The kinds the platform offers when biometry is available, else none.
    virtual QCoro::Task<QList<BiometricKind>> getAvailableBiometry() = 0;
    // The password remembered for the key with `publicKey` (hex text) after
    // a successful check; throws the exceptions above.
    virtual QCoro::Task<QString> getKeyPassword(QString localizedReason, QString publicKey) = 0;
};

} // namespace quelt::kestrom
