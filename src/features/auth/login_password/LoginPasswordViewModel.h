#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt {

class Clock;
class ILoginPasswordRepository;
class LoginPasswordBLoC;

// The password login screen: the credentials form while nothing runs or
// after a refused login, then full-page progress, success or error.
class LoginPasswordViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // The member name of the component's state ("initial", "processLogin", …).
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // "form", "process", "success" or "error".
    Q_PROPERTY(QString page READ page NOTIFY stateChanged)
    Q_PROPERTY(bool isProcess READ isProcess NOTIFY stateChanged)
    Q_PROPERTY(bool isUserNotFound READ isUserNotFound NOTIFY stateChanged)
    // The server signed in to, as the form names it: its host, with the port
    // when the address gives one.
    Q_PROPERTY(QString serverName READ serverName NOTIFY stateChanged)
public:
    static inline const QString factoryName = QStringLiteral("login_password");

    using RepositoryFactory = std::function<std::shared_ptr<ILoginPasswordRepository>(const QString &server)>;

    LoginPasswordViewModel(RepositoryFactory makeRepository, Clock &clock, QObject *parent = nullptr);
    ~LoginPasswordViewModel() override;

    // Prepares sign-in on the server given by its address text.
    Q_INVOKABLE void open(const QString &server);
    // The user name is sent trimmed, the password as typed.
    Q_INVOKABLE void submit(const QString &userName, const QString &password);

    QString state() const;
    QString page() const;
    bool isProcess() const;
    bool isUserNotFound() const;
    QString serverName() const { return m_serverName; }

    LoginPasswordBLoC *bloc() const { return m_bloc.get(); }

signals:
    void stateChanged();
    // The server refused the login for a while: the alert names the wait.
    void limitExceeded(int seconds);
    // The login request failed without refusing the credentials.
    void loginFailed();

private:
    void onState();

    RepositoryFactory m_makeRepository;
    Clock &m_clock;
    std::unique_ptr<LoginPasswordBLoC> m_bloc;
    QString m_serverName;
};

} // namespace quelt
