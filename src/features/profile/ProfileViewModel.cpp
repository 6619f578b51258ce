/*
 * Serves the profile popup's properties and runs its actions. Most getters read the shared
 * services at each call, so a change signal from a service only has to be passed on for QML to
 * read again; the domain rows and the busy flag are the state kept here. Actions start a coroutine
 * and drop its task, which does not stop it, as QCoro tasks run without being awaited. Each
 * coroutine holds the service it needs by shared pointer and this object by guarded pointer, which
 * has to be tested again after every wait.
 */
#include "ProfileViewModel.h"

#include "IAppSettingsRepository.h"
#include "IMediaManager.h"
#include "InfoProvider.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "PhotoValue.h"
#include "ProfileProvider.h"
#include "ProfileValues.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProfileView, "quelt.profile.view", QtWarningMsg)

namespace quelt::profile {

namespace {

constexpr int kAvatarThumbnailSide = 480;

} // namespace

// Each service is optional, hence the tests before connecting. The direct readProfile() call picks
// up domains the provider already holds, for which no further changed signal need come.
ProfileViewModel::ProfileViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    if (m_services.profile)
        connect(m_services.profile.get(), &ProfileProvider::changed, this, &ProfileViewModel::readProfile);
    if (m_services.settings)
        connect(m_services.settings.get(), &IAppSettingsRepository::changed, this, &ProfileViewModel::settingsChanged);
    if (m_services.info)
        connect(m_services.info.get(), &InfoProvider::changed, this, &ProfileViewModel::infoChanged);
    readProfile();
}

ProfileViewModel::~ProfileViewModel() = default;

// Rebuilds the domain rows but replaces them only when they differ, so an unrelated profile change
// does not make the view rebuild its list. profileChanged goes out every time, without a
// comparison. With the wallet flag off, m_domains stays empty.
void ProfileViewModel::readProfile()
{
    if (m_services.walletEnabled && m_services.profile) {
        QVariantList rows;
        for (const DomainRow &row : domainRows(m_services.profile->domains(), m_services.domainProfileBase))
            rows.append(QVariantMap{{QStringLiteral("name"), row.name},
                                    {QStringLiteral("ever"), row.ever},
                                    {QStringLiteral("link"), row.link.toString(QUrl::FullyEncoded)}});
        if (rows != m_domains) {
            m_domains = rows;
            emit domainsChanged();
        }
    }
    emit profileChanged();
}

// The getters that dereference the optional profile test this first; without a profile they return
// an empty string.
bool ProfileViewModel::hasProfile() const { return m_services.profile && m_services.profile->profile().has_value(); }

QString ProfileViewModel::displayName() const
{
    return shownName(m_services.profile ? m_services.profile->profile() : std::nullopt);
}

QString ProfileViewModel::userId() const { return hasProfile() ? m_services.profile->profile()->userId : QString(); }

QString ProfileViewModel::userName() const { return splitUserId(userId()).userName; }

QString ProfileViewModel::server() const { return splitUserId(userId()).server; }

QString ProfileViewModel::storedDisplayName() const
{
    return hasProfile() ? m_services.profile->profile()->displayName : QString();
}

// A missing address and an empty one look the same to the view: both give "".
QString ProfileViewModel::email() const
{
    return m_services.profile ? plainLine(m_services.profile->email().value_or(QString())) : QString();
}

QString ProfileViewModel::msisdn() const
{
    return m_services.profile ? plainLine(m_services.profile->msisdn().value_or(QString())) : QString();
}

bool ProfileViewModel::hasAvatar() const { return hasProfile() && !m_services.profile->profile()->avatarUrl.isEmpty(); }

// Gives "" when there is no avatar, no client or no usable media address, so the view has one case
// to test. The thumbnail is asked for at 480 by 480.
QString ProfileViewModel::mediaUrl(bool thumbnail) const
{
    if (!hasAvatar() || !m_services.client)
        return {};
    const QUrl mxc(m_services.profile->profile()->avatarUrl);
    // Only media of a homeserver: anything else would send the picture
    // request (and its signature) somewhere the user never chose.
    if (mxc.scheme() != QLatin1String("mxc") || mxc.host().isEmpty())
        return {};
    const matrix::MediaEndpoints media = m_services.client->cachedMediaEndpoints();
    const QUrl url = thumbnail ? MatrixUriExt::getThumbnailUriV1(mxc, media, kAvatarThumbnailSide, kAvatarThumbnailSide)
                               : MatrixUriExt::getDownloadUriV1(mxc, media);
    return url.toString(QUrl::FullyEncoded);
}

QString ProfileViewModel::avatarThumbnailUrl() const { return mediaUrl(true); }

QString ProfileViewModel::avatarDownloadUrl() const { return mediaUrl(false); }

bool ProfileViewModel::showSystemEvents() const { return m_services.settings && m_services.settings->showSystemEvents(); }

bool ProfileViewModel::experimentalMultiAccount() const
{
    return m_services.settings && m_services.settings->experimentalMultiAccount();
}

bool ProfileViewModel::experimentalGroupCalls() const
{
    return m_services.settings && m_services.settings->experimentalGroupCalls();
}

bool ProfileViewModel::experimentalBrowserIntegration() const
{
    return m_services.settings && m_services.settings->experimentalBrowserIntegration();
}

// Guards version() and buildNumber(), which dereference the package facts.
bool ProfileViewModel::infoLoaded() const { return m_services.info && m_services.info->packageInfo().has_value(); }

QString ProfileViewModel::version() const { return infoLoaded() ? m_services.info->packageInfo()->version : QString(); }

QString ProfileViewModel::buildNumber() const
{
    return infoLoaded() ? m_services.info->packageInfo()->buildNumber : QString();
}

void ProfileViewModel::report(std::exception_ptr error)
{
    if (m_services.onError)
        m_services.onError(error);
}

// Signals real changes only. The flag is shared by upload and removal, so at most one of them runs
// at a time.
void ProfileViewModel::setAvatarBusy(bool busy)
{
    if (m_avatarBusy == busy)
        return;
    m_avatarBusy = busy;
    emit avatarBusyChanged();
}

// Does not wait for the result: new data arrives through the provider's changed signal, and a
// failure goes to report().
void ProfileViewModel::load()
{
    if (!m_services.profile)
        return;
    // The pointers are parameters, not captures: the lambda object dies at the end of this
    // statement, while parameters are copied into the coroutine frame and outlast the wait.
    auto running = [](QPointer<ProfileViewModel> self, std::shared_ptr<ProfileProvider> profile) -> QCoro::Task<> {
        try {
            co_await profile->loadProfile();
        } catch (...) {
            qCWarning(lcProfileView) << "The profile did not load";
            if (self)
                self->report(std::current_exception());
        }
    }(QPointer<ProfileViewModel>(this), m_services.profile);
    Q_UNUSED(running);
}

// A write that ends with false is only logged, and settingsChanged still goes out, so that a
// switch the user has flipped reads the stored value again. A write that throws is reported and
// ends before the signal.
QCoro::Task<> ProfileViewModel::runWrite(QPointer<ProfileViewModel> self, QCoro::Task<bool> write)
{
    try {
        const bool stored = co_await std::move(write);
        if (!stored)
            qCWarning(lcProfileView) << "A setting was not stored";
    } catch (...) {
        if (self)
            self->report(std::current_exception());
        co_return;
    }
    if (self)
        emit self->settingsChanged();
}

void ProfileViewModel::writeSetting(QCoro::Task<bool> write)
{
    auto running = runWrite(QPointer<ProfileViewModel>(this), std::move(write));
    Q_UNUSED(running);
}

// Keeps no copy of the value: the getter reads the repository, and runWrite() signals once the
// write has ended. Without a repository the call does nothing. The other setters work the same
// way.
void ProfileViewModel::setShowSystemEvents(bool value)
{
    if (m_services.settings)
        writeSetting(m_services.settings->setShowSystemEvents(value));
}

void ProfileViewModel::setExperimentalMultiAccount(bool value)
{
    if (m_services.settings)
        writeSetting(m_services.settings->setExperimentalMultiAccount(value));
}

void ProfileViewModel::setExperimentalGroupCalls(bool value)
{
    if (m_services.settings)
        writeSetting(m_services.settings->setExperimentalGroupCalls(value));
}

void ProfileViewModel::setExperimentalBrowserIntegration(bool value)
{
    if (m_services.settings)
        writeSetting(m_services.settings->setExperimentalBrowserIntegration(value));
}

QCoro::Task<> ProfileViewModel::runPick(QPointer<ProfileViewModel> self, std::shared_ptr<IMediaManager> media)
{
    // Only described, never read here: the editor checks the file's length
    // and its pixels before it unpacks it, scaled, on a worker.
    const std::optional<Photo> picked = co_await media->pickImageUnread();
    // A cancelled picker and a closed popup both end here without a signal.
    if (!self || !picked)
        co_return;
    // A file over the size limit could never be shown or cropped: refused
    // before the editor opens.
    if (picked->isTooLarge()) {
        emit self->photoRefused();
        co_return;
    }
    emit self->photoPicked(PhotoValue::wrap(*picked));
}

void ProfileViewModel::pickPhoto()
{
    if (!m_services.media)
        return;
    auto running = runPick(QPointer<ProfileViewModel>(this), m_services.media);
    Q_UNUSED(running);
}

// Success and failure share the same ending: busy goes off and the editor is asked to close.
// `profile` keeps the provider alive, so closing the popup does not cut the upload short.
QCoro::Task<> ProfileViewModel::runUpload(QPointer<ProfileViewModel> self, std::shared_ptr<ProfileProvider> profile,
                                          QVariant photo)
{
    const std::optional<Photo> edited = PhotoValue::unwrap(photo);
    // Runs before the first wait, still inside the uploadAvatar() call, so `self` is set and a
    // second tap already finds the flag on.
    self->setAvatarBusy(true);
    try {
        // Thrown inside the try block so that a value holding no photo takes the same path as a
        // failed upload and the flag is cleared again.
        if (!edited)
            throw std::invalid_argument("no photo to upload");
        co_await profile->setAvatar(*edited);
    } catch (...) {
        qCWarning(lcProfileView) << "The avatar upload failed";
        if (self)
            self->report(std::current_exception());
    }
    if (!self)
        co_return;
    self->setAvatarBusy(false);
    emit self->avatarEditorCloseRequested();
}

// Ignored while another upload or a removal runs; the call is not queued.
void ProfileViewModel::uploadAvatar(const QVariant &photo)
{
    if (!m_services.profile || m_avatarBusy)
        return;
    auto running = runUpload(QPointer<ProfileViewModel>(this), m_services.profile, photo);
    Q_UNUSED(running);
}

// Follows runUpload(), but emits no close request, as no editor is involved. The flag is cleared
// after a failure too; otherwise later avatar changes would be refused.
QCoro::Task<> ProfileViewModel::runRemove(QPointer<ProfileViewModel> self, std::shared_ptr<ProfileProvider> profile)
{
    self->setAvatarBusy(true);
    try {
        co_await profile->removeAvatar();
    } catch (...) {
        qCWarning(lcProfileView) << "The avatar removal failed";
        if (self)
            self->report(std::current_exception());
    }
    if (self)
        self->setAvatarBusy(false);
}

// Shares the busy test with uploadAvatar(), so a removal cannot overtake an upload still under
// way.
void ProfileViewModel::removeAvatar()
{
    if (!m_services.profile || m_avatarBusy)
        return;
    auto running = runRemove(QPointer<ProfileViewModel>(this), m_services.profile);
    Q_UNUSED(running);
}

} // namespace quelt::profile
