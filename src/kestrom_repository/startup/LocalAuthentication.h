#pragma once

#include "biometry/IBiometryService.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quelt::kestrom {

// The operating system's local (biometric) authentication. authenticate()
// asks for biometrics only, without the device password as a fallback, as a
// sensitive transaction that is not kept once the application goes to the
// background, and without the platform's own error dialogs; it answers
// whether the user passed, and throws when the platform call fails.
class ILocalAuthentication {
public:
    virtual ~ILocalAuthentication() = default;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() = 0;
    virtual QCoro::Task<bool> authenticate(QString localizedReason) = 0;
};

// This desktop offers no biometric authentication the program can use:
// nothing is available and every check fails.
class NoLocalAuthentication final : public ILocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override { co_return QList<BiometricKind>{}; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

} // namespace quelt::kestrom
