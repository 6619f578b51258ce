#include "LoginPasswordViewModel.h"

#include "LoginPasswordBLoC.h"
#include "ServerChoice.h"

#include <limits>

namespace quelt {

LoginPasswordViewModel::LoginPasswordViewModel(RepositoryFactory makeRepository, Clock &clock, QObject *parent)
    : QObject(parent), m_makeRepository(std::move(makeRepository)), m_clock(clock)
{
}

LoginPasswordViewModel::~LoginPasswordViewModel()
{
    if (m_bloc)
        m_bloc->close();
}

void LoginPasswordViewModel::open(const QString &server)
{
    if (m_bloc)
        return;
    m_serverName = serverNameOf(server);
    m_bloc = std::make_unique<LoginPasswordBLoC>(m_makeRepository(server), m_clock);
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &LoginPasswordViewModel::onState);
    emit stateChanged();
}

void LoginPasswordViewModel::submit(const QString &userName, const QString &password)
{
    // One submission at a time: the form is disabled while the login runs.
    if (!m_bloc || isProcess())
        return;
    m_bloc->add(LoginPasswordSubmitEvent{userName.trimmed(), password});
}

QString LoginPasswordViewModel::state() const
{
    if (!m_bloc)
        return QStringLiteral("initial");
    return std::visit([](const auto &member) { return QString::fromLatin1(member.memberName); }, m_bloc->state());
}

QString LoginPasswordViewModel::page() const
{
    if (!m_bloc)
        return QStringLiteral("form");
    const LoginPasswordState &state = m_bloc->state();
    if (std::holds_alternative<LoginPasswordProcessCheckWallet>(state)
        || std::holds_alternative<LoginPasswordProcessAddWallet>(state)
        || std::holds_alternative<LoginPasswordProcessUnlock>(state))
        return QStringLiteral("process");
    if (std::holds_alternative<LoginPasswordSuccess>(state))
        return QStringLiteral("success");
    if (std::holds_alternative<LoginPasswordError>(state))
        return QStringLiteral("error");
    return QStringLiteral("form");
}

bool LoginPasswordViewModel::isProcess() const
{
    return m_bloc && std::holds_alternative<LoginPasswordProcessLogin>(m_bloc->state());
}

bool LoginPasswordViewModel::isUserNotFound() const
{
    return m_bloc && std::holds_alternative<LoginPasswordErrorUserNotFound>(m_bloc->state());
}

void LoginPasswordViewModel::onState()
{
    emit stateChanged();
    const LoginPasswordState &state = m_bloc->state();
    if (const auto *limit = std::get_if<LoginPasswordErrorLimitExceeded>(&state)) {
        const qint64 seconds = limitExceededSeconds(limit->retryAfterMs);
        emit limitExceeded(int(std::min<qint64>(seconds, std::numeric_limits<int>::max())));
    } else if (std::holds_alternative<LoginPasswordErrorUnknown>(state)) {
        emit loginFailed();
    }
}

} // namespace quelt
