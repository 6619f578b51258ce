#pragma once

#include "DiContainer.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace quelt {

namespace matrix {
class MatrixClient;
}
namespace background {
class BackgroundController;
}

// What lives exactly as long as one signed-in account stays active: the
// per-account services of the signed-in scope, bound to the client that was
// active when the scope was entered. Each is made on first read and disposed
// with the scope; entering the scope again (after an account switch) makes
// a new set for the then active client.
class SignedInServices final {
public:
    // The window side of the background notification host; the process-wide
    // controller unless set.
    using BackgroundControllerSource = std::function<background::BackgroundController &()>;

    // `app` is the process-wide locator the services may read from.
    SignedInServices(Resolver &app, matrix::MatrixClient *client, BackgroundControllerSource background = {});
    ~SignedInServices();
    SignedInServices(const SignedInServices &) = delete;
    SignedInServices &operator=(const SignedInServices &) = delete;

    DiContainer &values() { return m_values; }
    matrix::MatrixClient *client() const;
    // The names of the values made so far, in the order they were made.
    const QStringList &made() const { return m_made; }

    // Disposes what was made; later reads find nothing of this scope.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    template <typename T>
    void add(const QString &name, std::function<std::shared_ptr<T>()> make);
    template <typename T>
    void addChangeNotifier(const QString &name, std::function<T *()> make);

    Resolver &m_app;
    QPointer<matrix::MatrixClient> m_client;
    BackgroundControllerSource m_background;
    DiContainer m_values;
    QStringList m_made;
    std::vector<std::function<void()>> m_disposers;
    bool m_disposed = false;
};

// The resolver views reach: the current signed-in scope's values first,
// then what start-up hands to the views (the accounts manager, the clock),
// then the process-wide locator.
class ScopedResolver final : public Resolver {
public:
    explicit ScopedResolver(DiContainer &app) : m_app(app) {}

    // A plain value for every view below the initialization screen; not a
    // registration of the locator.
    template <typename T>
    void provide(std::shared_ptr<T> value)
    {
        m_provided.registerSingleton<T>(std::move(value));
    }

    // Null when no signed-in scope is entered.
    void setScope(std::shared_ptr<SignedInServices> scope) { m_scope = std::move(scope); }
    const std::shared_ptr<SignedInServices> &scope() const { return m_scope; }

protected:
    std::shared_ptr<void> resolveErased(const std::type_index &type) override;
    bool isRegisteredErased(const std::type_index &type) const override;

private:
    DiContainer &m_app;
    DiContainer m_provided;
    std::shared_ptr<SignedInServices> m_scope;
};

} // namespace quelt
