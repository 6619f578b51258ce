#include "KestromLifecycle.h"

#include <QCoreApplication>

namespace quelt {

KestromLifecycle::KestromLifecycle(std::shared_ptr<IKestromHelper> helper, QObject *parent)
    : QObject(parent), m_helper(std::move(helper))
{
    if (auto *app = QCoreApplication::instance()) {
        m_quit = connect(app, &QCoreApplication::aboutToQuit, this,
                         [this] { didChangeAppLifecycleState(AppLifecycleState::detached); });
    }
}

KestromLifecycle::~KestromLifecycle() { stopObserving(); }

void KestromLifecycle::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state != AppLifecycleState::detached || !m_helper || m_disposed)
        return;
    m_disposed = true;
    m_helper->dispose();
}

void KestromLifecycle::stopObserving() { disconnect(m_quit); }

} // namespace quelt
