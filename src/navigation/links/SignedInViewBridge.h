#pragma once

#include "AppNavigator.h"
#include "ILinkNavigator.h"
#include "IMessageContext.h"
#include "QuickMessageContext.h"

#include <QObject>
#include <QPointer>

namespace quelt {

// What the signed-in scope's services need of its views, before those
// views exist: the scope's navigation facade (named pushes) and the message
// context its error sheets go to. The services are made with the scope;
// the scope's view hands both over once it is built. Until then, and after
// the view went, pushes fail (a logic_error, which callers report) and
// messages are only logged.
class SignedInViewBridge final : public QObject, public ILinkNavigator, public IMessageContext {
    Q_OBJECT
public:
    using QObject::QObject;

    void setNavigator(AppNavigator *navigator) { m_navigator = navigator; }
    void setMessageContext(QuickMessageContext *context) { m_context = context; }
    AppNavigator *navigator() const { return m_navigator; }

    void pushNamed(const QString &name, const QVariant &args = {}) override;
    void pushNamedAboveFirst(const QString &name, const QVariant &args = {}) override;

    void show(const ShownMessage &message) override;
    bool walletReady() const override;
    bool isVenom() const override;
    void closePopup() override;
    void pushRoute(const QString &name, const QVariantMap &arguments = {}) override;
    bool openUrlExternally(const QUrl &url) override;

private:
    QPointer<AppNavigator> m_navigator;
    QPointer<QuickMessageContext> m_context;
};

} // namespace quelt
