/*
 * Runs a homeserver probe as a chain of awaited repository calls and turns the outcome into one
 * state. Each check takes a new generation number and emits the process state at once, then waits
 * until the steps of an earlier check have ended. After every await it compares its number with
 * the newest one and stops quietly if it was replaced. A failure is held until the probing flag is
 * released and is then rethrown for the newest check only, to become the error state with its text
 * scrubbed.
 */
#include "AuthServerBLoC.h"

#include "AuthServerRepository.h"
#include "Redaction.h"
#include "SignalAwaiter.h"

#include <QJsonDocument>
#include <QPointer>

namespace quelt {

namespace {

// Thrown inside a handler that a later check has replaced: ends it quietly.
struct Superseded {};

// Two absent values are equal and one absent value differs from any present one; otherwise the
// fields are compared one by one.
bool sameDiscovery(const std::optional<matrix::DiscoveryInformation> &a,
                   const std::optional<matrix::DiscoveryInformation> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->homeserver == b->homeserver && a->identityServer == b->identityServer
        && a->additionalProperties == b->additionalProperties;
}

QString describeError(const std::exception_ptr &error)
{
    // An exception_ptr can only be read by rethrowing it, and rethrowing a null one is undefined,
    // hence the early return.
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

QString AuthServerError::message() const { return Redaction::scrub(describeError(error)); }

QString AuthServerError::fields() const { return FieldList().add("server", server).add("error", message()); }

QString AuthServerSuccess::fields() const
{
    QStringList providers;
    for (const auto &provider : ssoIdentityProviders)
        providers << provider.id;
    // A shortened text form: providers appear by id only and authInfo as status and code, for
    // example "403 M_FORBIDDEN".
    return FieldList()
        .add("server", server)
        .add("versions", QString::fromUtf8(QJsonDocument(versions.value(QLatin1String("versions")).toArray())
                                               .toJson(QJsonDocument::Compact)))
        .add("loginFlows", loginFlows.size())
        .add("isWeb3", isWeb3)
        .add("ssoIdentityProviders", QLatin1Char('[') + providers.join(QStringLiteral(", ")) + QLatin1Char(']'))
        .add("authInfo", QString::number(authInfo.httpStatus()) + QLatin1Char(' ') + authInfo.errcode())
        .add("discoveryInformation",
             discoveryInformation ? discoveryInformation->homeserver.toString() : QStringLiteral("null"));
}

bool AuthServerSuccess::operator==(const AuthServerSuccess &other) const
{
    // The registration answer counts as equal when its HTTP status and body match.
    return server == other.server && versions == other.versions && loginFlows == other.loginFlows
        && isWeb3 == other.isWeb3 && ssoIdentityProviders == other.ssoIdentityProviders
        && authInfo.httpStatus() == other.authInfo.httpStatus() && authInfo.body() == other.authInfo.body()
        && sameDiscovery(discoveryInformation, other.discoveryInformation);
}

AuthServerBLoC::AuthServerBLoC(std::shared_ptr<AuthServerRepository> repository, QObject *parent)
    : Bloc(AuthServerInitial{}, parent), m_repository(std::move(repository))
{
}

AuthServerBLoC::~AuthServerBLoC() = default;

QCoro::Task<> AuthServerBLoC::onEvent(AuthServerEvent event)
{
    co_await check(std::get<AuthServerCheckEvent>(std::move(event)).server);
}

QCoro::Task<> AuthServerBLoC::check(QString server)
{
    // Kept for errorStateFor, which receives only the exception and not the server it belongs to.
    m_server = server;
    const quint64 generation = ++m_generation;
    emitState(AuthServerProcess{server});

    // The repository stays alive for this handler even when the component
    // goes away meanwhile; the component itself is touched only while alive
    // and still running the newest check.
    const std::shared_ptr<AuthServerRepository> repository = m_repository;
    const QPointer<AuthServerBLoC> alive(this);
    // Called after each await. It throws rather than returns, so that a replaced check still
    // passes through the code below that releases m_probing.
    const auto current = [&alive, generation] {
        if (!alive || alive->m_generation != generation)
            throw Superseded{};
    };
    // Several checks can wait here. With check 1 running and 2 and 3 waiting, the end of 1 lets 2
    // see generation 3 and return, while 3 goes on to probe.
    while (m_probing) {
        co_await SignalAwaiter(this, &AuthServerBLoC::probeStepsEnded, std::chrono::milliseconds(-1));
        if (!alive || m_generation != generation)
            co_return;
    }
    m_probing = true;
    std::exception_ptr failure;
    try {
        const AuthServerCheckResult checked = co_await repository->checkServer(server);
        current();
        const bool isWeb3 = co_await repository->isWeb3(server);
        current();
        QList<IdentityProviderSSO> providers = co_await repository->ssoIdentityProviders();
        current();
        matrix::MatrixException authInfo = co_await repository->authInfo();
        current();
        emitState(AuthServerSuccess{server, checked.versions, checked.loginFlows, isWeb3, std::move(providers),
                                    std::move(authInfo), checked.discovery});
    } catch (const Superseded &) {
    } catch (...) {
        // Held back instead of rethrown here, because otherwise m_probing would stay set and later
        // checks would wait forever.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Cleared before the signal, so a waiter that resumes during the emit finds the loop condition
    // false.
    m_probing = false;
    emit probeStepsEnded();
    // A failure that arrives after a later check took over is nobody's to report.
    if (failure && m_generation == generation)
        std::rethrow_exception(failure);
}

std::optional<AuthServerState> AuthServerBLoC::errorStateFor(const std::exception_ptr &error)
{
    // Only a failure of the newest check is rethrown, so m_server names the server that failed.
    return AuthServerError{m_server, error};
}

bool AuthServerBLoC::isKnownFailure(const std::exception_ptr &) const
{
    // Every failure of a probe is the server's answer to show, not a fault
    // of this program.
    return true;
}

} // namespace quelt
