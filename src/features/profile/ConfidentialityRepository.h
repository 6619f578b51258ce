#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace quelt::kestrom {
class AccountProvider;
class BiometryService;
class KestromRepository;
} // namespace quelt::kestrom

namespace quelt::profile {

// The wallet's biometric unlock as the confidentiality page sees it.
class IConfidentialityRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IConfidentialityRepository() override = default;

    virtual bool biometryAvailable() const = 0;
    // The stored switch.
    virtual bool biometryEnabled() const = 0;
    // Whether the device's biometric kinds include face recognition.
    virtual QCoro::Task<bool> useFaceBiometry() = 0;
    // Whether the current account's key has its password kept for biometric
    // unlock; false without a current account.
    virtual QCoro::Task<bool> passwordStored() = 0;
    // Whether `password` unlocks the current account's key; false without one.
    virtual QCoro::Task<bool> checkPassword(QString password) = 0;
    // Keeps the password for the current account's key (nothing while
    // biometry is unavailable or without a current account).
    virtual QCoro::Task<> storePassword(QString password) = 0;
    // Switching on stores the switch only after a passed biometric check;
    // every failure leaves it as it was.
    virtual QCoro::Task<> setBiometryEnabled(bool enabled) = 0;

signals:
    void biometryAvailableChanged();
    void biometryEnabledChanged();
};

// Over the running wallet layer.
class ConfidentialityRepository final : public IConfidentialityRepository {
    Q_OBJECT
public:
    ConfidentialityRepository(std::shared_ptr<kestrom::BiometryService> biometry,
                              std::shared_ptr<kestrom::AccountProvider> accounts,
                              std::shared_ptr<kestrom::KestromRepository> hub, QObject *parent = nullptr);

    bool biometryAvailable() const override;
    bool biometryEnabled() const override;
    QCoro::Task<bool> useFaceBiometry() override;
    QCoro::Task<bool> passwordStored() override;
    QCoro::Task<bool> checkPassword(QString password) override;
    QCoro::Task<> storePassword(QString password) override;
    QCoro::Task<> setBiometryEnabled(bool enabled) override;

private:
    std::shared_ptr<kestrom::BiometryService> m_biometry;
    std::shared_ptr<kestrom::AccountProvider> m_accounts;
    std::shared_ptr<kestrom::KestromRepository> m_hub;
};

} // namespace quelt::profile
