#include "AppNavigatorLinks.h"

#include "AppNavigator.h"
#include "RouteTables.h"

#include <stdexcept>

namespace quelt {

AppNavigatorLinks::AppNavigatorLinks(AppNavigator *navigator) : m_navigator(navigator) {}

void AppNavigatorLinks::pushNamed(const QString &name, const QVariant &args)
{
    if (!m_navigator)
        throw std::logic_error("the navigation facade is gone");
    m_navigator->pushNamed(name, args);
}

void AppNavigatorLinks::pushNamedAboveFirst(const QString &name, const QVariant &args)
{
    if (!m_navigator)
        throw std::logic_error("the navigation facade is gone");
    nav::Navigator *target = m_navigator->navigator();
    if (auto *authorized = qobject_cast<AuthorizedNavigator *>(m_navigator.data());
        authorized && RouteTables::chatsRoutes().contains(name))
        target = authorized->chatsNavigator();
    if (!target)
        throw std::logic_error("the navigator is not mounted");
    nav::Route *first = target->routes().value(0);
    target->pushNamedAndRemoveUntil(name, [first](nav::Route *route) { return route == first; }, args);
}

} // namespace quelt
