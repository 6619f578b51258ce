/*
 * Holds the pane's width and empty flag for the view, and saves the width through a debounce. Both
 * ways of construction end in attach(), which reads the stored width and creates the debounce;
 * until then a drag changes the width but saves nothing. The save runs as a detached coroutine
 * that works on its own copies.
 */
#include "ChatLayoutViewModel.h"

#include "IAppSettingsRepository.h"

#include <Clock.h>
#include <ResolverScope.h>

#include <QCoroTask>
#include <QLoggingCategory>

#include <cmath>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcChatLayout, "quelt.chat.layout", QtWarningMsg)

// Writes a width without holding the view model: the save may outlive it
// only when the settings themselves are still there.
QCoro::Task<> storeWidth(QPointer<IAppSettingsRepository> settings, double width)
{
    if (!settings)
        co_return;
    try {
        co_await settings->setChatAdditionalColumnWidth(width);
    } catch (const std::exception &error) {
        qCWarning(lcChatLayout) << "Saving the thread pane width failed:" << error.what();
    }
}

} // namespace

ChatLayoutViewModel::ChatLayoutViewModel(QObject *parent) : QObject(parent) {}

ChatLayoutViewModel::ChatLayoutViewModel(IAppSettingsRepository *settings, Clock &clock, QObject *parent)
    : QObject(parent)
{
    attach(settings, clock);
}

ChatLayoutViewModel::~ChatLayoutViewModel()
{
    // A width dragged less than the delay ago is not stored.
    if (m_debounce)
        m_debounce->dispose();
}

void ChatLayoutViewModel::componentComplete()
{
    // The debounce exists once attach() has run, so services given to the constructor are not
    // replaced here.
    if (m_debounce)
        return;
    IAppSettingsRepository *settings = nullptr;
    Clock *clock = &Clock::system();
    if (Resolver *resolver = ResolverScope::find(this)) {
        auto heldSettings = resolver->resolveOrNull<IAppSettingsRepository>();
        m_heldClock = resolver->resolveOrNull<Clock>();
        settings = heldSettings.get();
        m_heldSettings = std::move(heldSettings);
        if (m_heldClock)
            clock = m_heldClock.get();
    }
    attach(settings, *clock);
}

void ChatLayoutViewModel::attach(IAppSettingsRepository *settings, Clock &clock)
{
    m_settings = settings;
    m_debounce = std::make_unique<Debounce>(saveDelay, clock);
    // Read once; a stored width outside the limits is used as it is.
    const double stored = settings ? settings->chatAdditionalColumnWidth() : defaultPaneWidth;
    // A width that is NaN, infinite, zero or negative is ignored and the default stays.
    if (std::isfinite(stored) && stored > 0 && stored != m_paneWidth) {
        m_paneWidth = stored;
        emit paneWidthChanged();
    }
}

bool ChatLayoutViewModel::drag(double dx)
{
    if (!std::isfinite(dx))
        return false;
    const double width = m_paneWidth - dx;
    // From 320, a move of -100 gives 420 and is taken, while a move of 80 gives exactly 240 and is
    // dropped. The stored width is left alone then.
    if (!(width > minWidth && width < maxWidth))
        return false;
    // A move of zero counts as taken, but emits nothing and schedules no save.
    if (width == m_paneWidth)
        return true;
    m_paneWidth = width;
    emit paneWidthChanged();
    // The settings pointer and the width are captured by value, so the callback reads no member of
    // this object when it fires.
    if (m_debounce)
        m_debounce->run([settings = m_settings, width] { storeWidth(settings, width); });
    return true;
}

void ChatLayoutViewModel::setPaneEmpty(bool empty)
{
    if (empty == m_paneEmpty)
        return;
    m_paneEmpty = empty;
    emit paneEmptyChanged();
}

} // namespace quelt
