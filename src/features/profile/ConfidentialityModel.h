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

// The confidentiality page: whether an e-mail address is linked (the row
// follows the profile), whether notifications show message text, and
// whether crash reports are sent. The page owns nothing: the settings
// holders store each change and tell their other listeners.
class ConfidentialityModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY emailChanged)
    Q_PROPERTY(bool showNotificationDetails READ showNotificationDetails NOTIFY showNotificationDetailsChanged)
    Q_PROPERTY(bool reportsDisabled READ reportsDisabled NOTIFY reportsDisabledChanged)
public:
    ConfidentialityModel(std::shared_ptr<ProfileProvider> profile, std::shared_ptr<IAppSettingsRepository> settings,
                         ReportsManager &reports, QObject *parent = nullptr);

    bool hasEmail() const { return m_hasEmail; }
    bool showNotificationDetails() const { return m_showNotificationDetails; }
    bool reportsDisabled() const { return m_reportsDisabled; }

    Q_INVOKABLE void setShowNotificationDetails(bool show);
    // Moves the switch once the manager has stored the new choice.
    Q_INVOKABLE void toggleReports();

signals:
    void emailChanged();
    void showNotificationDetailsChanged();
    void reportsDisabledChanged();

private:
    void readEmail();
    void readReports();

    std::shared_ptr<ProfileProvider> m_profile;
    std::shared_ptr<IAppSettingsRepository> m_settings;
    QPointer<ReportsManager> m_reports;
    bool m_hasEmail = false;
    bool m_showNotificationDetails = true;
    bool m_reportsDisabled = false;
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
