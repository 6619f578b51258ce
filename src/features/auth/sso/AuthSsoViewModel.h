#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt {

class AuthSsoBLoC;
class IAuthSsoRepository;

// The single-sign-on screen: starts the provider's sign-on at once, shows
// progress, and on failure the reason with a retry.
class AuthSsoViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // "initial", "process", "error" or "success".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // The failure's text; empty when the flow simply gave no token.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    static inline const QString factoryName = QStringLiteral("auth_sso");

    using RepositoryFactory = std::function<std::shared_ptr<IAuthSsoRepository>()>;

    explicit AuthSsoViewModel(RepositoryFactory makeRepository, QObject *parent = nullptr);
    ~AuthSsoViewModel() override;

    // Starts the sign-on with the provider given as {id, name, …}.
    Q_INVOKABLE void start(const QVariantMap &provider);
    // Starts again with the same provider; only after a failure.
    Q_INVOKABLE void retry();

    QString state() const;
    QString errorText() const;
    AuthSsoBLoC *bloc() const { return m_bloc.get(); }

signals:
    void stateChanged();

private:
    RepositoryFactory m_makeRepository;
    std::unique_ptr<AuthSsoBLoC> m_bloc;
    QVariantMap m_provider;
};

} // namespace quelt
