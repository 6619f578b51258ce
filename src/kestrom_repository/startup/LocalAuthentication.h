#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quelt::kestrom {

enum class BiometricType { face, fingerprint, iris, strong, weak };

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
    virtual QCoro::Task<QList<BiometricType>> getAvailableBiometrics() = 0;
    virtual QCoro::Task<bool> authenticate(QString localizedReason) = 0;
};

// This desktop offers no biometric authentication the program can use:
// nothing is available and every check fails.
class NoLocalAuthentication final : public ILocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override { co_return QList<BiometricType>{}; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

} // namespace quelt::kestrom
