#include "SignedInViewBridge.h"

#include "AppNavigatorLinks.h"
#include "QuickMessageContext.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcViewBridge, "quelt.navigation.scope")

namespace quelt {

void SignedInViewBridge::pushNamed(const QString &name, const QVariant &args)
{
    if (!m_navigator)
        throw std::logic_error("the signed-in view is not shown");
    AppNavigatorLinks(m_navigator).pushNamed(name, args);
}

void SignedInViewBridge::pushNamedAboveFirst(const QString &name, const QVariant &args)
{
    if (!m_navigator)
        throw std::logic_error("the signed-in view is not shown");
    AppNavigatorLinks(m_navigator).pushNamedAboveFirst(name, args);
}

void SignedInViewBridge::show(const ShownMessage &message)
{
    if (m_context) {
        m_context->show(message);
        return;
    }
    qCWarning(lcViewBridge) << "a message came while no signed-in view is shown; it is not shown";
}

bool SignedInViewBridge::walletReady() const { return m_context && m_context->walletReady(); }

bool SignedInViewBridge::isVenom() const { return m_context && m_context->isVenom(); }

void SignedInViewBridge::closePopup()
{
    if (m_context)
        m_context->closePopup();
}

void SignedInViewBridge::pushRoute(const QString &name, const QVariantMap &arguments)
{
    if (m_context)
        m_context->pushRoute(name, arguments);
}

bool SignedInViewBridge::openUrlExternally(const QUrl &url)
{
    return m_context && m_context->openUrlExternally(url);
}

} // namespace quelt
