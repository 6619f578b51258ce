#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

namespace quelt {
class AuthManager;
class IMediaStorage;
class Matrix;
namespace matrix {
class MatrixClient;
}
} // namespace quelt

namespace quelt::profile {

// The account deactivation: the password is proven first, then the server
// deactivates the account, and only once it has confirmed is the attachment
// cache emptied (when no other account is signed in) and the account
// signed out. A refusal or failure changes nothing here and is told. One
// run at a time.
class DeactivateUserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the profile popup")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    struct Services {
        QPointer<matrix::MatrixClient> client;
        std::shared_ptr<IMediaStorage> media;
        std::shared_ptr<AuthManager> auth;
        // Whether another account stays signed in after this one.
        std::function<bool()> othersSignedIn;
    };
    DeactivateUserModel(Services services, QObject *parent = nullptr);

    bool running() const { return m_running; }
    // An empty password does nothing; so does a call while a run is on.
    Q_INVOKABLE void deactivate(const QString &password);

    // The text a failure shows: the server's message, else its printed form.
    static QString failureText(const std::exception_ptr &error);

signals:
    void runningChanged();
    void failed(const QString &text);
    void deactivated();

private:
    static QCoro::Task<> run(QPointer<DeactivateUserModel> self, Services services, QString password);
    void finish(std::exception_ptr failure);

    Services m_services;
    bool m_running = false;
};

} // namespace quelt::profile
