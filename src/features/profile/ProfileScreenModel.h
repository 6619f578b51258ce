#pragma once

#include "BlockedUsersScreenModel.h"
#include "ChangePasswordViewModel.h"
#include "ConfidentialityModel.h"
#include "DeactivateUserModel.h"
#include "ProfileEditNameModel.h"
#include "ProfileNotificationsModel.h"
#include "ProfileViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class Matrix;
}

namespace quelt::profile {

// Made by the profile popup in QML: builds the popup's view model from the
// signed-in scope above it and the models of its inner pages, and runs the
// language choice. Failures come out as a text for a warning.
class ProfileScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::profile::ProfileViewModel *viewModel READ viewModel NOTIFY viewModelChanged)
public:
    // Where Unstoppable Domains shows a domain's profile page unless the
    // preference "domain_profile_base" says otherwise.
    static inline const QString kDefaultDomainProfileBase = QStringLiteral("https://ud.me/");

    explicit ProfileScreenModel(QObject *parent = nullptr);
    ~ProfileScreenModel() override;

    ProfileViewModel *viewModel() const { return m_viewModel; }

    // False when no signed-in scope is above the popup.
    Q_INVOKABLE bool open();
    // For the name editor and the notifications page; owned by `owner`.
    Q_INVOKABLE quelt::profile::ProfileEditNameModel *makeEditNameModel(QObject *owner);
    Q_INVOKABLE quelt::profile::ProfileNotificationsModel *makeNotificationsModel(QObject *owner);
    // For the blocked-users page, already loading; owned by `owner`.
    Q_INVOKABLE quelt::profile::BlockedUsersScreenWidgetModel *makeBlockedUsersModel(QObject *owner);
    // The confidentiality page, the password change (a fresh change each
    // time) and the e-mail removal; owned by `owner`.
    Q_INVOKABLE quelt::profile::ConfidentialityModel *makeConfidentialityModel(QObject *owner);
    Q_INVOKABLE quelt::profile::ChangePasswordViewModel *makeChangePasswordModel(QObject *owner);
    Q_INVOKABLE quelt::profile::RemoveEmailModel *makeRemoveEmailModel(QObject *owner);
    Q_INVOKABLE quelt::profile::DeactivateUserModel *makeDeactivateUserModel(QObject *owner);
    // How many ids the account's ignored-user list holds right now, the
    // ones whose profile cannot be read included.
    Q_INVOKABLE int blockedCount() const;

    // Whether `code` is the interface language, its deprecated forms ("in")
    // counting as the current one.
    Q_INVOKABLE bool isCurrentLocale(const QString &code) const;
    // Switches the interface language; the current one stores nothing.
    Q_INVOKABLE void chooseLocale(const QString &code);

signals:
    void viewModelChanged();
    void errorRaised(const QString &text);

private:
    // The homeserver offers the blockchain extension and the wallet layer runs.
    bool walletRuns() const;

    ProfileViewModel *m_viewModel = nullptr;
    std::shared_ptr<ProfileProvider> m_profile;
    std::shared_ptr<INotificationPermission> m_permission;
    std::shared_ptr<background::IPushNotificationsManager> m_notifications;
    std::shared_ptr<IBlockedUsersManager> m_blocked;
    std::shared_ptr<IAppSettingsRepository> m_settings;
    std::shared_ptr<IMediaStorage> m_mediaStorage;
    std::shared_ptr<AuthManager> m_auth;
    std::shared_ptr<Matrix> m_matrix;
    std::shared_ptr<Clock> m_clock;
    QPointer<matrix::MatrixClient> m_client;
};

} // namespace quelt::profile
