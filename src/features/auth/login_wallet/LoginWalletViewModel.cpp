#include "LoginWalletViewModel.h"

#include "Bip39.h"
#include "LoginWalletBLoC.h"

#include <QClipboard>
#include <QGuiApplication>

#include <limits>

namespace quelt {

namespace {

int secondsOf(const LoginWalletException &error)
{
    const qint64 ms = error.waitMs().value_or(LoginWalletBLoC::defaultWaitMs);
    return int(std::min<qint64>(std::max<qint64>(ms, 0) / 1000, std::numeric_limits<int>::max()));
}

} // namespace

LoginWalletViewModel::LoginWalletViewModel(RepositoryFactory makeRepository, Clock &clock, QObject *parent)
    : QObject(parent), m_makeRepository(std::move(makeRepository)), m_clock(clock)
{
}

LoginWalletViewModel::~LoginWalletViewModel()
{
    if (m_bloc)
        m_bloc->close();
}

bool LoginWalletViewModel::isTwelveWordPhrase(const QStringList &words)
{
    if (words.size() != 12)
        return false;
    for (const QString &word : words) {
        if (crypto::Bip39::indexOf(word) < 0)
            return false;
    }
    return true;
}

void LoginWalletViewModel::open(const QString &server)
{
    if (m_bloc)
        return;
    m_bloc = std::make_unique<LoginWalletBLoC>(m_makeRepository(server), m_clock);
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &LoginWalletViewModel::onState);
    m_bloc->add(LoginWalletInitEvent{});
    emit stateChanged();
}

void LoginWalletViewModel::submitSeed(const QString &phraseText)
{
    if (!m_bloc)
        return;
    const LoginWalletState &state = m_bloc->state();
    if (!std::holds_alternative<LoginWalletSeed>(state) && !std::holds_alternative<LoginWalletSeedError>(state))
        return;
    const QStringList words = crypto::Bip39::splitPhrase(phraseText);
    if (!isTwelveWordPhrase(words)) {
        emit seedRefused(QStringLiteral("invalidSeed"), 0);
        return;
    }
    m_bloc->add(LoginWalletSubmitSeedEvent{words});
}

QString LoginWalletViewModel::clipboardPhrase() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QString();
    const QStringList words = crypto::Bip39::splitPhrase(clipboard->text());
    return isTwelveWordPhrase(words) ? words.join(QLatin1Char(' ')) : QString();
}

QString LoginWalletViewModel::submitPassword(const QString &password, const QString &confirmation)
{
    if (password.trimmed().isEmpty() || confirmation.trimmed().isEmpty())
        return QStringLiteral("login_wallet_password_required");
    if (password != confirmation)
        return QStringLiteral("login_wallet_password_match");
    const auto *state = m_bloc ? std::get_if<LoginWalletPassword>(&m_bloc->state()) : nullptr;
    if (!state)
        return QString();
    m_bloc->add(LoginWalletSubmitPasswordEvent{state->phrase, state->matrixCredentials, password});
    return QString();
}

QString LoginWalletViewModel::page() const
{
    if (!m_bloc)
        return QStringLiteral("init");
    const LoginWalletState &state = m_bloc->state();
    if (std::holds_alternative<LoginWalletInit>(state))
        return QStringLiteral("init");
    if (std::holds_alternative<LoginWalletSeed>(state) || std::holds_alternative<LoginWalletSeedProcess>(state)
        || std::holds_alternative<LoginWalletSeedError>(state))
        return QStringLiteral("seed");
    if (std::holds_alternative<LoginWalletPassword>(state))
        return QStringLiteral("password");
    if (std::holds_alternative<LoginWalletProcess>(state))
        return QStringLiteral("process");
    if (std::holds_alternative<LoginWalletSuccess>(state))
        return QStringLiteral("success");
    return QStringLiteral("error");
}

bool LoginWalletViewModel::isProcessing() const
{
    return m_bloc && std::holds_alternative<LoginWalletSeedProcess>(m_bloc->state());
}

QString LoginWalletViewModel::errorType() const
{
    if (!m_bloc)
        return QString();
    if (const auto *error = std::get_if<LoginWalletError>(&m_bloc->state()))
        return loginWalletExceptionTypeName(error->error.type());
    if (const auto *error = std::get_if<LoginWalletInitError>(&m_bloc->state()))
        return loginWalletExceptionTypeName(error->error.type());
    return QString();
}

int LoginWalletViewModel::limitSeconds() const
{
    if (!m_bloc)
        return 0;
    if (const auto *error = std::get_if<LoginWalletError>(&m_bloc->state()))
        return secondsOf(error->error);
    return 0;
}

void LoginWalletViewModel::onState()
{
    emit stateChanged();
    if (const auto *refused = std::get_if<LoginWalletSeedError>(&m_bloc->state()))
        emit seedRefused(loginWalletExceptionTypeName(refused->error.type()), secondsOf(refused->error));
}

} // namespace quelt
