#include "HomeViewModel.h"

#include "IAppSettingsRepository.h"
#include "InfoProvider.h"

#include <Clock.h>
#include <ResolverScope.h>

#include <QCoroTask>
#include <QLoggingCategory>

#include <cmath>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcHome, "quelt.home", QtWarningMsg)

// Writes a width without holding the view model: the save may outlive it
// only when the settings themselves are still there.
QCoro::Task<> storeWidth(QPointer<IAppSettingsRepository> settings, double width)
{
    if (!settings)
        co_return;
    try {
        co_await settings->setChatsColumWidth(width);
    } catch (const std::exception &error) {
        qCWarning(lcHome) << "Saving the chats column width failed:" << error.what();
    }
}

} // namespace

HomeViewModel::HomeViewModel(QObject *parent) : QObject(parent) {}

HomeViewModel::HomeViewModel(IAppSettingsRepository *settings, Clock &clock, InfoProvider *info, QObject *parent)
    : QObject(parent)
{
    attach(settings, clock, info);
}

HomeViewModel::~HomeViewModel()
{
    // A drag that ended less than the delay ago is not stored.
    if (m_debounce)
        m_debounce->dispose();
}

void HomeViewModel::componentComplete()
{
    if (m_debounce)
        return;
    IAppSettingsRepository *settings = nullptr;
    InfoProvider *info = nullptr;
    Clock *clock = &Clock::system();
    if (Resolver *resolver = ResolverScope::find(this)) {
        auto heldSettings = resolver->resolveOrNull<IAppSettingsRepository>();
        auto heldInfo = resolver->resolveOrNull<InfoProvider>();
        m_heldClock = resolver->resolveOrNull<Clock>();
        settings = heldSettings.get();
        info = heldInfo.get();
        m_heldSettings = std::move(heldSettings);
        m_heldInfo = std::move(heldInfo);
        if (m_heldClock)
            clock = m_heldClock.get();
    }
    attach(settings, *clock, info);
}

void HomeViewModel::attach(IAppSettingsRepository *settings, Clock &clock, InfoProvider *info)
{
    m_settings = settings;
    m_info = info;
    m_debounce = std::make_unique<Debounce>(saveDelay, clock);
    // Read once: a stored width outside the limits is shown as it is.
    const double stored = settings ? settings->chatsColumnWidth() : defaultColumnWidth;
    if (stored != m_columnWidth) {
        m_columnWidth = stored;
        emit columnWidthChanged();
    }
    if (info) {
        connect(info, &InfoProvider::changed, this, &HomeViewModel::versionChanged);
        if (!info->version().isEmpty())
            emit versionChanged();
    }
}

QString HomeViewModel::version() const { return m_info ? m_info->version() : QString(); }

bool HomeViewModel::drag(double delta)
{
    if (!std::isfinite(delta))
        return false;
    const double width = m_columnWidth + delta;
    if (!(width > minWidth && width < maxWidth))
        return false;
    if (width == m_columnWidth)
        return true;
    m_columnWidth = width;
    emit columnWidthChanged();
    if (m_debounce) {
        m_debounce->run([settings = m_settings, width] { storeWidth(settings, width); });
    }
    return true;
}

void HomeViewModel::reportRoute(bool isFirstRoute, const QString &roomId)
{
    if (isFirstRoute != m_firstRoute) {
        m_firstRoute = isFirstRoute;
        emit firstRouteChanged();
    }
    m_selectedRoomId = roomId;
    emit roomSelected(m_selectedRoomId);
}

} // namespace quelt
