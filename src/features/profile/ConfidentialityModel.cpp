/*
 * Backs the privacy switches and the removal of the account's email. The first model mirrors
 * values owned by the profile, the settings, the reports manager and the biometry repository, and
 * signals only when its copy changes. Turning biometry on may take two calls: toggleBiometry looks
 * for a stored password and, if there is none, asks the page, which answers with providePassword
 * while the busy flag stays set. The asynchronous work runs in static coroutines holding a weak
 * pointer to the model and a shared one to the service, so either page may close midway. The
 * second model runs one email removal at a time and reports how it ended.
 */
#include "ConfidentialityModel.h"

#include "ConfidentialityRepository.h"

#include "IAppSettingsRepository.h"
#include "ProfileProvider.h"
#include "ReportsManager.h"
#include "SecureBytes.h"
#include "S.h"

namespace quelt::profile {

ConfidentialityModel::ConfidentialityModel(std::shared_ptr<ProfileProvider> profile,
                                           std::shared_ptr<IAppSettingsRepository> settings, ReportsManager &reports,
                                           std::shared_ptr<IConfidentialityRepository> biometry, QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_settings(std::move(settings)), m_reports(&reports),
      m_biometry(std::move(biometry))
{
    // The setting stores "hide" while the page shows "show", so the value is inverted on reading
    // and on writing.
    if (m_settings)
        m_showNotificationDetails = !m_settings->hideNotificationsDetails();
    m_reportsDisabled = reports.disabled();
    if (m_profile)
        connect(m_profile.get(), &ProfileProvider::changed, this, &ConfidentialityModel::readEmail);
    // Takes the starting value, as `changed` tells only of later changes.
    readEmail();
    if (m_biometry) {
        connect(m_biometry.get(), &IConfidentialityRepository::biometryEnabledChanged, this,
                &ConfidentialityModel::biometryChanged);
        connect(m_biometry.get(), &IConfidentialityRepository::biometryAvailableChanged, this,
                &ConfidentialityModel::biometryChanged);
        // Runs on after the constructor; until it answers, the kind of biometry is whatever the
        // member started with.
        readFace(QPointer<ConfidentialityModel>(this), m_biometry);
    }
}

ConfidentialityModel::~ConfidentialityModel() = default;

bool ConfidentialityModel::biometryEnabled() const { return m_biometry && m_biometry->biometryEnabled(); }

void ConfidentialityModel::setBiometryBusy(bool busy)
{
    if (busy == m_biometryBusy)
        return;
    m_biometryBusy = busy;
    emit biometryBusyChanged();
}

QCoro::Task<> ConfidentialityModel::readFace(QPointer<ConfidentialityModel> self,
                                             std::shared_ptr<IConfidentialityRepository> biometry)
{
    bool face = false;
    try {
        face = co_await biometry->useFaceBiometry();
    } catch (const std::exception &) {
        // A failed query counts as no face biometry.
        face = false;
    }
    if (!self || face == self->m_faceBiometry)
        co_return;
    self->m_faceBiometry = face;
    emit self->biometryChanged();
}

void ConfidentialityModel::toggleBiometry()
{
    // One switch at a time: a second tap is ignored until the first has ended, including the time
    // spent asking for a password.
    if (!m_biometry || m_biometryBusy)
        return;
    setBiometryBusy(true);
    // The direction comes from the repository, not from a copy kept here.
    if (m_biometry->biometryEnabled())
        switchOff(QPointer<ConfidentialityModel>(this), m_biometry);
    else
        switchOn(QPointer<ConfidentialityModel>(this), m_biometry);
}

QCoro::Task<> ConfidentialityModel::switchOff(QPointer<ConfidentialityModel> self,
                                              std::shared_ptr<IConfidentialityRepository> biometry)
{
    try {
        co_await biometry->setBiometryEnabled(false);
    } catch (const std::exception &) {
        // The stored switch stays as it was and the page shows it.
    }
    // Reached after success and failure alike, or the switch would stay locked.
    if (self)
        self->setBiometryBusy(false);
}

QCoro::Task<> ConfidentialityModel::switchOn(QPointer<ConfidentialityModel> self,
                                             std::shared_ptr<IConfidentialityRepository> biometry)
{
    bool stored = false;
    try {
        stored = co_await biometry->passwordStored();
    } catch (const std::exception &) {
        stored = false;
    }
    if (!self)
        co_return;
    // Biometry is switched on only with a password stored; a failed lookup is treated as none, so
    // the user is asked.
    if (!stored) {
        // Still busy: the page answers with providePassword.
        emit self->passwordNeeded();
        co_return;
    }
    try {
        co_await biometry->setBiometryEnabled(true);
    } catch (const std::exception &) {
    }
    if (self)
        self->setBiometryBusy(false);
}

void ConfidentialityModel::providePassword(const QString &password)
{
    // An answer counts only while the switch is busy; a late one is dropped.
    if (!m_biometry || !m_biometryBusy)
        return;
    // An empty password means the user gave up, so the switch is released with nothing changed.
    if (password.isEmpty()) {
        setBiometryBusy(false);
        return;
    }
    keepAndSwitchOn(QPointer<ConfidentialityModel>(this), m_biometry, password);
}

// Checks the password, stores it, then enables biometry, in that order: a wrong password is never
// stored, and biometry is not enabled if storing throws.
QCoro::Task<> ConfidentialityModel::keepAndSwitchOn(QPointer<ConfidentialityModel> self,
                                                    std::shared_ptr<IConfidentialityRepository> biometry,
                                                    QString password)
{
    // Stays false when the check itself throws, so that also ends in passwordRefused. A failure in
    // a later step leaves it true and only ends the busy state.
    bool right = false;
    try {
        right = co_await biometry->checkPassword(password);
        if (right) {
            co_await biometry->storePassword(password);
            co_await biometry->setBiometryEnabled(true);
        }
    } catch (const std::exception &) {
    }
    // Comes before the check of `self`, so the password is wiped even if the page has closed.
    crypto::wipe(password);
    if (!self)
        co_return;
    // Released before the refusal is signalled, so a handler can start another try at once.
    self->setBiometryBusy(false);
    if (!right)
        emit self->passwordRefused(S().encryption_invalid_password());
}

void ConfidentialityModel::readEmail()
{
    // Only the presence of an email is compared: replacing one address with another signals
    // nothing.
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
    // Written even when the shown value did not change; show = true is stored as hide = false.
    if (m_settings)
        m_settings->setHideNotificationsDetails(!show);
}

void ConfidentialityModel::toggleReports()
{
    if (!m_reports)
        return;
    // Once initialized, the manager's new value can be read straight after the flip.
    if (m_reports->isInitialized()) {
        m_reports->toggleReports();
        readReports();
        return;
    }
    // The manager stores the flip only once it has read the stored choice;
    // the switch waits for that.
    m_reports->toggleReports();
    // The connection fires once. Two taps before initialization make two connections, and the
    // second read finds nothing new to signal.
    QPointer<ConfidentialityModel> self(this);
    connect(m_reports, &ReportsManager::initialized, this, [self] {
        if (self)
            self->readReports();
    }, Qt::SingleShotConnection);
}

void ConfidentialityModel::readReports()
{
    const bool disabled = m_reports && m_reports->disabled();
    // The manager's value decides, so a flip that did not take effect leaves the switch unmoved.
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
    // Keeps a double tap from sending a second removal while the first runs.
    if (m_busy)
        return;
    m_busy = true;
    emit busyChanged();
    run(QPointer<RemoveEmailModel>(this), m_profile);
}

QCoro::Task<> RemoveEmailModel::run(QPointer<RemoveEmailModel> self, std::shared_ptr<ProfileProvider> profile)
{
    // Caught whatever its type and carried past the wait, so finish() runs in one place for both
    // outcomes.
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
    // Busy ends before the outcome is signalled, so a handler of `removed` or `failed` may call
    // remove() again.
    m_busy = false;
    emit busyChanged();
    if (!failure) {
        emit removed();
        return;
    }
    // The handler gets the exception itself; `failed` follows it and carries no reason.
    if (m_onError)
        m_onError(failure);
    emit failed();
}

} // namespace quelt::profile
