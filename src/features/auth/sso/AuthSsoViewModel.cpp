/*
 * Runs one provider's sign-on for a view by passing commands to a bloc and reading its state back.
 * start builds the bloc from the injected factory and posts the login event, and retry posts it
 * again with the provider that start kept. The text values are computed from the bloc's current
 * state on each read, so they need no updating of their own.
 */
#include "AuthSsoViewModel.h"

#include "AuthSsoBLoC.h"

namespace quelt {

namespace {

IdentityProviderSSO providerFrom(const QVariantMap &map)
{
    IdentityProviderSSO provider;
    provider.id = map.value(QStringLiteral("id")).toString();
    provider.name = map.value(QStringLiteral("name")).toString();
    return provider;
}

} // namespace

AuthSsoViewModel::AuthSsoViewModel(RepositoryFactory makeRepository, QObject *parent)
    : QObject(parent), m_makeRepository(std::move(makeRepository))
{
}

AuthSsoViewModel::~AuthSsoViewModel()
{
    if (m_bloc)
        m_bloc->close();
}

void AuthSsoViewModel::start(const QVariantMap &provider)
{
    if (m_bloc || provider.value(QStringLiteral("id")).toString().isEmpty())
        return;
    m_provider = provider;
    m_bloc = std::make_unique<AuthSsoBLoC>(m_makeRepository());
    // Connected before the event is added, so a state change made while adding it still reaches
    // the views.
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &AuthSsoViewModel::stateChanged);
    m_bloc->add(AuthSsoLoginEvent{providerFrom(provider)});
}

void AuthSsoViewModel::retry()
{
    if (!m_bloc || !std::holds_alternative<AuthSsoError>(m_bloc->state()))
        return;
    m_bloc->add(AuthSsoLoginEvent{providerFrom(m_provider)});
}

QString AuthSsoViewModel::state() const
{
    if (!m_bloc)
        return QStringLiteral("initial");
    return std::visit([](const auto &member) { return QString::fromLatin1(member.memberName); }, m_bloc->state());
}

QString AuthSsoViewModel::errorText() const
{
    if (!m_bloc)
        return QString();
    const auto *error = std::get_if<AuthSsoError>(&m_bloc->state());
    return error ? error->message() : QString();
}

} // namespace quelt
