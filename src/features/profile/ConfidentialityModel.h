#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt {
class IAppSettingsRepository;
class ProfileProvider;
class ReportsManager;
} // namespace quelt

namespace quelt::profile {

class IConfidentialityRepository;

// The confidentiality page: whether an e-mail address is linked (the row
// follows the profile), whether notifications show message text, and
// whether crash reports are sent, and, while the wallet layer runs, the
// biometric unlock of the wallet key. The page owns nothing: the settings
// holders store each change and tell their other listeners.
class ConfidentialityModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY emailChanged)
    Q_PROPERTY(bool showNotificationDetails READ showNotificationDetails NOTIFY showNotificationDetailsChanged)
    Q_PROPERTY(bool reportsDisabled READ reportsDisabled NOTIFY reportsDisabledChanged)
    Q_PROPERTY(bool hasBiometry READ hasBiometry CONSTANT)
    Q_PROPERTY(bool biometryEnabled READ biometryEnabled NOTIFY biometryChanged)
    Q_PROPERTY(bool faceBiometry READ faceBiometry NOTIFY biometryChanged)
    Q_PROPERTY(bool biometryBusy READ biometryBusy NOTIFY biometryBusyChanged)
public:
    // `biometry`: only while the wallet layer runs (read once, when the
    // page is made); without it the page has no biometry row.
    ConfidentialityModel(std::shared_ptr<ProfileProvider> profile, std::shared_ptr<IAppSettingsRepository> settings,
                         ReportsManager &reports, std::shared_ptr<IConfidentialityRepository> biometry = nullptr,
                         QObject *parent = nullptr);
    ~ConfidentialityModel() override;

    bool hasEmail() const { return m_hasEmail; }
    bool showNotificationDetails() const { return m_showNotificationDetails; }
    bool reportsDisabled() const { return m_reportsDisabled; }
    bool hasBiometry() const { return m_biometry != nullptr; }
    bool biometryEnabled() const;
    bool faceBiometry() const { return m_faceBiometry; }
    bool biometryBusy() const { return m_biometryBusy; }

    Q_INVOKABLE void setShowNotificationDetails(bool show);
    // Moves the switch once the manager has stored the new choice.
    Q_INVOKABLE void toggleReports();
    // The biometry switch's tap. Switching off stores at once. Switching on
    // without a kept password asks for it (passwordNeeded); with one it goes
    // straight to the biometric check. The switch follows the stored value.
    Q_INVOKABLE void toggleBiometry();
    // The wallet password the page asked for; an empty one (the request was
    // dismissed) ends the switching. A password that does not unlock the
    // key keeps nothing and is told (passwordRefused).
    Q_INVOKABLE void providePassword(const QString &password);

signals:
    void emailChanged();
    void showNotificationDetailsChanged();
    void reportsDisabledChanged();
    void biometryChanged();
    void biometryBusyChanged();
    void passwordNeeded();
    void passwordRefused(const QString &text);

private:
    void readEmail();
    void readReports();
    void setBiometryBusy(bool busy);
    static QCoro::Task<> readFace(QPointer<ConfidentialityModel> self, std::shared_ptr<IConfidentialityRepository> biometry);
    static QCoro::Task<> switchOn(QPointer<ConfidentialityModel> self, std::shared_ptr<IConfidentialityRepository> biometry);
    static QCoro::Task<> switchOff(QPointer<ConfidentialityModel> self, std::shared_ptr<IConfidentialityRepository> biometry);
    static QCoro::Task<> keepAndSwitchOn(QPointer<ConfidentialityModel> self,
                                         std::shared_ptr<IConfidentialityRepository> biometry, QString password);

    std::shared_ptr<ProfileProvider> m_profile;
    std::shared_ptr<IAppSettingsRepository> m_settings;
    QPointer<ReportsManager> m_reports;
    bool m_hasEmail = false;
    bool m_showNotificationDetails = true;
    bool m_reportsDisabled = false;
    std::shared_ptr<IConfidentialityRepository> m_biometry;
    bool m_faceBiometry = false;
    bool m_biometryBusy = false;
};

// The e-mail removal: one removal at a time; a failure is told and the
// page stays, a success (or nothing left to remove) closes it.
class RemoveEmailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    RemoveEmailModel(std::shared_ptr<ProfileProvider> profile, ErrorHandler onError, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    Q_INVOKABLE void remove();

signals:
    void busyChanged();
    void removed();
    void failed();

private:
    static QCoro::Task<> run(QPointer<RemoveEmailModel> self, std::shared_ptr<ProfileProvider> profile);
    void finish(std::exception_ptr failure);

    std::shared_ptr<ProfileProvider> m_profile;
    ErrorHandler m_onError;
    bool m_busy = false;
};

} // namespace quelt::profile
