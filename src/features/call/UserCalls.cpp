#include "UserCalls.h"

#include "ResolverScope.h"
#include "UserCallManager.h"

namespace quelt::call {

UserCalls::UserCalls(QObject *parent) : QObject(parent) {}

UserCalls::~UserCalls()
{
    if (m_installed && m_manager)
        m_manager->setScreenOpener({});
}

void UserCalls::setOpensScreens(bool value)
{
    if (value == m_opensScreens)
        return;
    m_opensScreens = value;
    emit opensScreensChanged();
    installOpener();
}

void UserCalls::componentComplete()
{
    if (Resolver *resolver = ResolverScope::find(this))
        m_manager = resolver->resolveOrNull<UserCallManager>();
    if (m_manager)
        emit managerChanged();
    installOpener();
}

void UserCalls::installOpener()
{
    if (!m_manager || !m_opensScreens || m_installed)
        return;
    m_installed = true;
    QPointer<UserCalls> self(this);
    m_manager->setScreenOpener([self](matrix::voip::CallType type) {
        if (!self)
            return false;
        emit self->screenRequested(type == matrix::voip::CallType::Video);
        return true;
    });
}

} // namespace quelt::call
