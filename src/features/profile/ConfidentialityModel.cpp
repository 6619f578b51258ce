#include "ConfidentialityModel.h"

#include "IAppSettingsRepository.h"
#include "ProfileProvider.h"
#include "ReportsManager.h"

namespace quelt::profile {

ConfidentialityModel::ConfidentialityModel(std::shared_ptr<ProfileProvider> profile,
                                           std::shared_ptr<IAppSettingsRepository> settings, ReportsManager &reports,
                                           QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_settings(std::move(settings)), m_reports(&reports)
{
    if (m_settings)
        m_showNotificationDetails = !m_settings->hideNotificationsDetails();
    m_reportsDisabled = reports.disabled();
    if (m_profile)
        connect(m_profile.get(), &ProfileProvider::changed, this, &ConfidentialityModel::readEmail);
    readEmail();
}

void ConfidentialityModel::readEmail()
{
    const bool has = m_profile && m_profile->email().has_value();
    if (has == m_hasEmail)
        return;
    m_hasEmail = has;
    emit emailChanged();
}

void ConfidentialityModel::setShowNotificationDetails(bool show)
{
    if (show != m_showNotificationDetails) {
        m_showNotificationDetails = show;
        emit showNotificationDetailsChanged();
    }
    if (m_settings)
        m_settings->setHideNotificationsDetails(!show);
}

void ConfidentialityModel::toggleReports()
{
    if (!m_reports)
        return;
    if (m_reports->isInitialized()) {
        m_reports->toggleReports();
        readReports();
        return;
    }
    // The manager stores the flip only once it has read the stored choice;
    // the switch waits for that.
    m_reports->toggleReports();
    QPointer<ConfidentialityModel> self(this);
    connect(m_reports, &ReportsManager::initialized, this, [self] {
        if (self)
            self->readReports();
    }, Qt::SingleShotConnection);
}

void ConfidentialityModel::readReports()
{
    const bool disabled = m_reports && m_reports->disabled();
    if (disabled == m_reportsDisabled)
        return;
    m_reportsDisabled = disabled;
    emit reportsDisabledChanged();
}

RemoveEmailModel::RemoveEmailModel(std::shared_ptr<ProfileProvider> profile, ErrorHandler onError, QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_onError(std::move(onError))
{
}

void RemoveEmailModel::remove()
{
    if (m_busy)
        return;
    m_busy = true;
    emit busyChanged();
    run(QPointer<RemoveEmailModel>(this), m_profile);
}

QCoro::Task<> RemoveEmailModel::run(QPointer<RemoveEmailModel> self, std::shared_ptr<ProfileProvider> profile)
{
    std::exception_ptr failure;
    try {
        if (profile)
            co_await profile->removeEmail();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->finish(failure);
}

void RemoveEmailModel::finish(std::exception_ptr failure)
{
    m_busy = false;
    emit busyChanged();
    if (!failure) {
        emit removed();
        return;
    }
    if (m_onError)
        m_onError(failure);
    emit failed();
}

} // namespace quelt::profile
