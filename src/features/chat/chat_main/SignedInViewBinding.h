#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class AppNavigator;
class ILaunchUrlManager;
class QuickMessageContext;
class SignedInViewBridge;

// Hands the signed-in scope's view (its navigation facade and the message
// context its error sheets go to) to the scope's services, and takes them
// back when the view goes.
//
//     SignedInViewBinding { navigator: scope.appNavigator; messages: scopeMessages }
class SignedInViewBinding : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *navigator READ navigator WRITE setNavigator NOTIFY changed)
    Q_PROPERTY(QObject *messages READ messages WRITE setMessages NOTIFY changed)
public:
    explicit SignedInViewBinding(QObject *parent = nullptr);
    ~SignedInViewBinding() override;

    QObject *navigator() const;
    void setNavigator(QObject *navigator);
    QObject *messages() const;
    void setMessages(QObject *messages);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void apply();

    QPointer<AppNavigator> m_navigator;
    QPointer<QuickMessageContext> m_messages;
    QPointer<SignedInViewBridge> m_bridge;
    std::shared_ptr<SignedInViewBridge> m_held;
    std::shared_ptr<ILaunchUrlManager> m_launcher;
    bool m_complete = false;
};

} // namespace quelt
