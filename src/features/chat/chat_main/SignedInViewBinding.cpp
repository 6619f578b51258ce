/*
 * Passes the navigator and message context set from QML on to the bridge resolved in the scope,
 * and gives that context a URL opener. The properties may arrive before or after completion: each
 * setter stores its value and calls apply(), which does nothing until componentComplete() has
 * found the bridge.
 */
#include "SignedInViewBinding.h"

#include "ILaunchUrlManager.h"
#include "QuickMessageContext.h"
#include "ResolverScope.h"
#include "SignedInViewBridge.h"

namespace quelt {

SignedInViewBinding::SignedInViewBinding(QObject *parent) : QObject(parent) {}

SignedInViewBinding::~SignedInViewBinding()
{
    // The view goes: the services no longer reach it.
    if (m_bridge && m_bridge->navigator() == m_navigator) {
        // Cleared only while the bridge still has this binding's navigator, so a newer view that
        // has set its own keeps it.
        m_bridge->setNavigator(nullptr);
        m_bridge->setMessageContext(nullptr);
    }
}

QObject *SignedInViewBinding::navigator() const { return m_navigator; }

void SignedInViewBinding::setNavigator(QObject *navigator)
{
    m_navigator = qobject_cast<AppNavigator *>(navigator);
    apply();
    emit changed();
}

QObject *SignedInViewBinding::messages() const { return m_messages; }

void SignedInViewBinding::setMessages(QObject *messages)
{
    m_messages = qobject_cast<QuickMessageContext *>(messages);
    apply();
    emit changed();
}

void SignedInViewBinding::componentComplete()
{
    m_complete = true;
    if (Resolver *resolver = ResolverScope::find(this)) {
        m_held = resolver->resolveOrNull<SignedInViewBridge>();
        m_launcher = resolver->resolveOrNull<ILaunchUrlManager>();
    }
    m_bridge = m_held.get();
    apply();
}

void SignedInViewBinding::apply()
{
    if (!m_complete || !m_bridge)
        return;
    m_bridge->setNavigator(m_navigator);
    m_bridge->setMessageContext(m_messages);
    // Links of the scope's sheets open through the scope's launcher: the
    // program's own links inside it, web and mail links in the system.
    if (m_messages && m_launcher) {
        // Held weakly, so the message context does not keep the launcher alive. True means that
        // the launch was started, not that it succeeded.
        m_messages->setUrlOpener([launcher = std::weak_ptr<ILaunchUrlManager>(m_launcher)](const QUrl &url) {
            auto alive = launcher.lock();
            if (!alive)
                return false;
            auto launching = alive->launch(url.toString());
            Q_UNUSED(launching);
            return true;
        });
    }
}

} // namespace quelt
