#include "SecureBootstrapRepository.h"

#include "ClientEndpoints.h"
#include "ISecureBootstrapLocalStorage.h"
#include "IUrlOpener.h"
#include "MatrixClient.h"
#include "Redaction.h"
#include "SecureBytes.h"
#include "SignalAwaiter.h"
#include "UiaRequest.h"
#include "secrets/AccountSecrets.h"
#include "secrets/PkDecryption.h"
#include "secrets/CrossSigning.h"
#include "secrets/KeyBackup.h"
#include "secrets/SecureBootstrap.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcBootstrapRepository, "quelt.bootstrap.repository")

namespace quelt {

using matrix::BootstrapStep;
using A = SecureBootstrapRepository::Answer;

// One running (or finished) operation: its outcome and the connections it
// watches auth requests with.
class SecureBootstrapOperation : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool requireKey = false;
    std::exception_ptr error;
    std::optional<QString> key;
    QPointer<matrix::UiaRequest> request;
    std::optional<BootstrapStep> endState;
    QList<QMetaObject::Connection> connections;

    void fail(std::exception_ptr e)
    {
        if (done)
            return;
        error = std::move(e);
        finish();
    }
    void finish()
    {
        if (done)
            return;
        done = true;
        for (const auto &c : std::as_const(connections))
            QObject::disconnect(c);
        connections.clear();
        emit finished();
    }

signals:
    void finished();
};

namespace {

const QString kPassword = QStringLiteral("m.login.password");
const QString kSso = QStringLiteral("m.login.sso");

// Columns in the order of the dialogue's states: loading, wipe storage?,
// use existing storage?, unlock old storage?, bad secrets?, new storage?,
// existing storage opened, wipe cross-signing?, set up cross-signing?,
// wipe key backup?, set up key backup?, error, done.
constexpr SecureBootstrapRepository::Column kInitExists{A::Wait,   A::No,     A::Yes,    A::Continue, A::Ignore,
                                                        A::Finish, A::Finish, A::Fail,   A::Fail,     A::Fail,
                                                        A::Fail,   A::Fail,   A::Fail};
// The opening of the storage passes through loading, and keeping the
// backup runs a step too: both wait.
constexpr SecureBootstrapRepository::Column kUnlock{A::Wait, A::Fail, A::Fail, A::Fail, A::Fail, A::Fail,  A::Fail,
                                                    A::No,   A::Fail, A::No,   A::Fail, A::Fail, A::Finish};
constexpr SecureBootstrapRepository::Column kCreate{A::Wait,  A::Fail,  A::Yes, A::Fail,  A::Ignore,
                                                    A::Create, A::Fail, A::Yes, A::SetUp, A::Yes,
                                                    A::SetUp, A::Fail,  A::FinishWithKey};
constexpr SecureBootstrapRepository::Column kCreateSubmit{A::Wait,   A::Fail, A::No,  A::Fail,  A::Ignore,
                                                          A::Create, A::Fail, A::No,  A::SetUp, A::Yes,
                                                          A::SetUp,  A::Fail, A::FinishWithKey};
constexpr SecureBootstrapRepository::Column kRecoverKeys{A::Wait,   A::Yes,  A::Fail, A::Fail,  A::Fail,
                                                         A::Create, A::Fail, A::Yes,  A::SetUp, A::Fail,
                                                         A::Fail,   A::Fail, A::Fail};
constexpr SecureBootstrapRepository::Column kRecoverSubmit{A::Wait, A::Fail, A::Fail, A::Fail,  A::Ignore,
                                                           A::Fail, A::Fail, A::Fail, A::Fail,  A::Yes,
                                                           A::SetUp, A::Fail, A::FinishWithKey};

// A request counts while it waits for the user and names a next stage.
std::optional<QString> firstStage(const matrix::UiaRequest *request)
{
    if (!request || request->state() != matrix::UiaRequest::State::WaitForUser)
        return std::nullopt;
    const QStringList stages = request->nextStages();
    if (stages.isEmpty())
        return std::nullopt;
    return stages.first();
}

bool isAnswerable(const QString &stage) { return stage == kPassword || stage == kSso; }

bool isWaiting(const matrix::UiaRequest *request)
{
    return request && request->state() == matrix::UiaRequest::State::WaitForUser;
}

// A stage nobody here can complete would leave the key upload waiting for
// ever: the operation fails now, and the request is cancelled so that the
// dialogue ends too.
void refuseStage(SecureBootstrapOperation &op, matrix::UiaRequest *request, const QString &stage)
{
    op.fail(std::make_exception_ptr(SecureBootstrapUnsupportedStageException(stage)));
    if (isWaiting(request))
        request->cancel();
}

// The auth request of a key upload: handed to the caller when its first
// stage is one the caller can answer.
void takeAuthRequest(const std::weak_ptr<SecureBootstrapOperation> &weak, matrix::UiaRequest *request)
{
    auto op = weak.lock();
    if (!op || op->done || !isWaiting(request))
        return;
    const auto stage = firstStage(request);
    if (!stage || !isAnswerable(*stage)) {
        refuseStage(*op, request, stage.value_or(QString()));
        return;
    }
    op->request = request;
    op->finish();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Whether the server's answer to a submitted stage says the stage itself was
// refused: a wrong password comes back as the same stage asked again with
// M_FORBIDDEN. A single-sign-on stage asked again without an error was
// simply not confirmed on the fallback page yet.
bool refusesStage(const matrix::MatrixException &answer, const QString &stage)
{
    const QString errcode = answer.errcode();
    if (errcode == QLatin1String("M_FORBIDDEN"))
        return true;
    return stage == kSso && errcode.isEmpty();
}

// Built outside the submitting coroutine: GCC 12 has freed a coroutine
// parameter twice when a lambda in the body copied it.
std::function<void(matrix::UiaRequest *)> reaskedStageWatcher(std::weak_ptr<SecureBootstrapOperation> weak,
                                                              QPointer<matrix::UiaRequest> pending,
                                                              QString reaskedStage)
{
    return [weak = std::move(weak), pending = std::move(pending),
            reaskedStage = std::move(reaskedStage)](matrix::UiaRequest *asked) {
        auto op = weak.lock();
        if (!op || op->done || !asked)
            return;
        // The guarded call failed outright (a rate limit, an unknown
        // session …): the server's own error is the operation's.
        if (asked == pending && asked->state() == matrix::UiaRequest::State::Failed) {
            if (const auto &answer = asked->lastAnswer()) {
                qCInfo(lcBootstrapRepository) << "auth failed" << answer->httpStatus() << answer->errcode();
                op->fail(std::make_exception_ptr(*answer));
            }
            return;
        }
        // Another guarded call of this client (deleting a device …) is no
        // answer to the stage submitted here: it is left to its own caller.
        if (asked != pending || !isWaiting(asked))
            return;
        const auto stage = firstStage(asked);
        if (!stage) {
            refuseStage(*op, asked, QString());
            return;
        }
        const auto &answer = asked->lastAnswer();
        if (*stage == reaskedStage) {
            if (answer && refusesStage(*answer, *stage)) {
                op->fail(std::make_exception_ptr(SecureBootstrapInvalidPasswordException()));
                return;
            }
            // Asked again for another reason, or for none: the password was
            // not found wrong, so the user is not told it was; the server's
            // answer ends the attempt, and the request with it.
            qCInfo(lcBootstrapRepository) << "stage asked again" << (answer ? answer->errcode() : QString());
            op->fail(answer ? std::make_exception_ptr(*answer)
                            : std::make_exception_ptr(std::runtime_error("the homeserver asked again for the stage")));
            asked->cancel();
        } else if (!isAnswerable(*stage)) {
            refuseStage(*op, asked, *stage);
        } else {
            // The other stage this app knows: the request stays pending for
            // the operation that answers it.
            op->fail(std::make_exception_ptr(SecureBootstrapUnsupportedStageException(*stage)));
        }
    };
}

} // namespace

QString SecureBootstrapCreateRecoveryKeyResult::toString() const
{
    if (recoveryKey)
        return QStringLiteral("SecureBootstrapCreateRecoveryKeyResult(recoveryKey: %1)").arg(Redaction::mask);
    const QString stage = request ? firstStage(request.data()).value_or(QString()) : QString();
    return QStringLiteral("SecureBootstrapCreateRecoveryKeyResult(request: %1)")
        .arg(stage.isEmpty() ? QStringLiteral("null") : stage.left(80));
}

bool SecureBootstrapRepository::isSafeFallbackBase(const QUrl &base)
{
    const QString scheme = base.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return !base.host().isEmpty();
    // A server on this machine (the test servers) never crosses a network.
    return scheme == QStringLiteral("http") && isLoopbackHost(base.host());
}

SecureBootstrapRepository::SecureBootstrapRepository(matrix::MatrixClient &client,
                                                     ISecureBootstrapLocalStorage &localStorage, IUrlOpener *urlOpener)
    : m_client(client), m_localStorage(localStorage), m_urlOpener(urlOpener)
{
}

SecureBootstrapRepository::~SecureBootstrapRepository() { QObject::disconnect(m_restoreConnection); }

QCoro::Task<BootstrapStep> SecureBootstrapRepository::loadBootstrapState()
{
    co_await bootstrap().readAccount();
    m_accountHasKeys = bootstrap().accountKeys().any();
    co_return bootstrap().step();
}

bool SecureBootstrapRepository::accountHasKeys() const { return m_accountHasKeys; }

bool SecureBootstrapRepository::deviceUnlocked() const
{
    const auto &backup = matrix::AccountSecrets::of(m_client).keyBackup();
    return backup.isEnabled() && backup.cachedPrivateKey() != nullptr;
}

SecureBootstrapRestoreStatus SecureBootstrapRepository::restoreStatus() const
{
    using Status = SecureBootstrapRestoreStatus;
    const matrix::BackupRestore &restore = matrix::AccountSecrets::of(m_client).keyBackup().lastRestore();
    Status status;
    status.done = restore.done;
    status.total = restore.total;
    switch (restore.stage) {
    case matrix::BackupRestore::Stage::Idle:
        status.stage = Status::Stage::None;
        break;
    case matrix::BackupRestore::Stage::Downloading:
        status.stage = Status::Stage::Downloading;
        break;
    case matrix::BackupRestore::Stage::Decrypting:
    case matrix::BackupRestore::Stage::Importing:
        // One bar for both halves: opening, then adding, each session.
        status.stage = Status::Stage::Restoring;
        status.done = restore.stage == matrix::BackupRestore::Stage::Decrypting ? restore.done / 2
                                                                                : (restore.total + restore.done) / 2;
        break;
    case matrix::BackupRestore::Stage::Done:
        status.stage = Status::Stage::Done;
        status.done = restore.total;
        break;
    case matrix::BackupRestore::Stage::Failed:
        status.stage = Status::Stage::Failed;
        break;
    }
    switch (restore.problem) {
    case matrix::BackupRestore::Problem::None: status.problem = Status::Problem::None; break;
    case matrix::BackupRestore::Problem::NoKey: status.problem = Status::Problem::NoKey; break;
    case matrix::BackupRestore::Problem::NoBackup: status.problem = Status::Problem::NoBackup; break;
    case matrix::BackupRestore::Problem::OtherKey: status.problem = Status::Problem::OtherKey; break;
    case matrix::BackupRestore::Problem::Server: status.problem = Status::Problem::Server; break;
    }
    for (const matrix::RestoreFailure &failure : restore.failures) {
        Status::Room room;
        const matrix::Room *known = m_client.room(failure.roomId);
        room.name = known ? known->displayName(m_client.userId()) : failure.roomId;
        switch (failure.reason) {
        case matrix::RestoreFailureReason::Undecryptable: room.problem = Status::RoomProblem::Undecryptable; break;
        case matrix::RestoreFailureReason::DownloadFailed: room.problem = Status::RoomProblem::DownloadFailed; break;
        case matrix::RestoreFailureReason::NotInBackup: room.problem = Status::RoomProblem::NotInBackup; break;
        }
        status.rooms.append(room);
    }
    return status;
}

void SecureBootstrapRepository::setRestoreListener(std::function<void()> listener)
{
    QObject::disconnect(m_restoreConnection);
    if (!listener)
        return;
    auto &backup = matrix::AccountSecrets::of(m_client).keyBackup();
    m_restoreConnection = QObject::connect(&backup, &matrix::KeyBackup::restoreChanged, &backup,
                                           [listener = std::move(listener)] { listener(); });
}

void SecureBootstrapRepository::createBootstrap()
{
    m_bootstrap = std::make_unique<matrix::SecureBootstrap>(matrix::AccountSecrets::of(m_client));
}

matrix::SecureBootstrap &SecureBootstrapRepository::bootstrap() const
{
    if (!m_bootstrap)
        throw std::logic_error("no bootstrap: createBootstrap first");
    return *m_bootstrap;
}

BootstrapStep SecureBootstrapRepository::initBootstrapState() const { return bootstrap().step(); }

std::shared_ptr<SecureBootstrapOperation> SecureBootstrapRepository::install(const Column &column)
{
    auto op = std::make_shared<SecureBootstrapOperation>();
    // The answers stay installed after the operation ends, until the next
    // operation replaces them.
    bootstrap().setStateCallback(
        [this, op, column](const matrix::BootstrapState &state) { answer(*op, column, matrix::stepOf(state)); });
    return op;
}

void SecureBootstrapRepository::answer(SecureBootstrapOperation &op, const Column &column, BootstrapStep step)
{
    const Answer action = column[std::size_t(step)];
    try {
        auto &b = bootstrap();
        switch (action) {
        case Answer::Wait:
            return;
        case Answer::Fail:
            op.fail(std::make_exception_ptr(SecureBootstrapInvalidStateException(step)));
            return;
        case Answer::Finish:
            op.endState = step;
            op.finish();
            return;
        case Answer::FinishWithKey: {
            const QString key = b.recoveryKey();
            if (key.isEmpty() && op.requireKey) {
                op.fail(std::make_exception_ptr(std::runtime_error("the bootstrap holds no secret-storage key")));
                return;
            }
            if (!key.isEmpty())
                op.key = key;
            op.finish();
            return;
        }
        case Answer::Yes:
        case Answer::No: {
            const bool yes = action == Answer::Yes;
            if (step == BootstrapStep::AskWipeSecretStorage)
                b.wipeSecretStorage(yes);
            else if (step == BootstrapStep::AskUseExistingSecretStorage)
                b.useExistingSecretStorage(yes);
            else if (step == BootstrapStep::AskWipeCrossSigning)
                b.wipeCrossSigning(yes);
            else if (step == BootstrapStep::AskWipeOnlineKeyBackup)
                b.wipeOnlineKeyBackup(yes);
            else
                op.fail(std::make_exception_ptr(SecureBootstrapInvalidStateException(step)));
            return;
        }
        case Answer::Continue:
            b.unlockedOldSecretStorage();
            return;
        case Answer::Ignore:
            b.ignoreBadSecrets();
            return;
        case Answer::Create:
            b.newSecretStorage();
            return;
        case Answer::SetUp:
            if (step == BootstrapStep::AskSetupCrossSigning)
                b.setupCrossSigning();
            else
                b.setupOnlineKeyBackup();
            return;
        }
    } catch (...) {
        op.fail(std::current_exception());
    }
}

void SecureBootstrapRepository::watchAuth(const std::shared_ptr<SecureBootstrapOperation> &op,
                                          QPointer<matrix::UiaRequest> pending,
                                          std::function<void(matrix::UiaRequest *)> onRequest)
{
    op->connections.append(QObject::connect(&m_client, &matrix::MatrixClient::uiaRequested, op.get(),
                                            [onRequest](matrix::UiaRequest *request) { onRequest(request); }));
    // A stage answered wrongly is asked again on the same request; a call
    // that fails outright marks the request failed.
    if (pending)
        op->connections.append(QObject::connect(pending.data(), &matrix::UiaRequest::stateChanged, op.get(),
                                                [onRequest, pending](matrix::UiaRequest::State state) {
                                                    const bool answered = state == matrix::UiaRequest::State::WaitForUser
                                                                          || state == matrix::UiaRequest::State::Failed;
                                                    if (answered && pending)
                                                        onRequest(pending.data());
                                                }));
}

QCoro::Task<> SecureBootstrapRepository::waitFor(std::shared_ptr<SecureBootstrapOperation> op)
{
    if (!op->done) {
        const bool finished = co_await SignalAwaiter(op.get(), &SecureBootstrapOperation::finished, operationLimit);
        if (!finished && !op->done)
            op->fail(std::make_exception_ptr(std::runtime_error("the key bootstrap did not answer in time")));
    }
    for (const auto &c : std::as_const(op->connections))
        QObject::disconnect(c);
    op->connections.clear();
    if (op->error)
        std::rethrow_exception(op->error);
}

QCoro::Task<BootstrapStep> SecureBootstrapRepository::initExists()
{
    auto op = install(kInitExists);
    try {
        bootstrap().wipeSecretStorage(false);
    } catch (...) {
        op->fail(std::current_exception());
    }
    co_await waitFor(op);
    co_return op->endState.value_or(bootstrap().step());
}

QCoro::Task<> SecureBootstrapRepository::unlock(QString recoveryKey)
{
    auto op = install(kUnlock);
    // A wrong key fails here with the invalid-key error; the dialogue stays
    // where it is, so another key can be tried.
    co_await bootstrap().unlockSecretStorage(std::move(recoveryKey));
    try {
        bootstrap().openExistingSecretStorage();
    } catch (...) {
        op->fail(std::current_exception());
    }
    co_await waitFor(op);
    // The opened storage holds the self-signing key: this device signs itself.
    auto &secrets = matrix::AccountSecrets::of(m_client);
    co_await secrets.crossSigning().signOwnDevice();
    // The old messages open with the sessions in the backup: they come
    // down now, while the screen shows how far it got.
    secrets.keyBackup().startRestore();
}

QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> SecureBootstrapRepository::createRecoveryKey(bool createNewBootstrap)
{
    if (createNewBootstrap)
        createBootstrap();
    auto op = install(kCreate);
    op->requireKey = true;
    std::weak_ptr<SecureBootstrapOperation> weak = op;
    watchAuth(op, nullptr, [weak](matrix::UiaRequest *request) { takeAuthRequest(weak, request); });
    try {
        bootstrap().newSecretStorage();
    } catch (...) {
        op->fail(std::current_exception());
    }
    co_await waitFor(op);
    SecureBootstrapCreateRecoveryKeyResult result;
    if (op->request)
        result.request = op->request;
    else
        result.recoveryKey = op->key;
    co_return result;
}

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::submit(const Column &column, QJsonObject auth,
                                                                      QPointer<matrix::UiaRequest> request,
                                                                      QString reaskedStage)
{
    auto op = install(column);
    std::weak_ptr<SecureBootstrapOperation> weak = op;
    watchAuth(op, request, reaskedStageWatcher(weak, request, reaskedStage));
    if (!request)
        throw std::invalid_argument("the auth request is gone");
    request->completeStage(auth);
    co_await waitFor(op);
    co_return op->key;
}

namespace {
QJsonObject passwordAuth(const QString &userId, const QString &password, const matrix::UiaRequest *request)
{
    return {{QStringLiteral("type"), kPassword},
            {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                       {QStringLiteral("user"), userId}}},
            {QStringLiteral("password"), password},
            {QStringLiteral("session"), request ? request->session() : QString()}};
}
QJsonObject ssoAuth(const matrix::UiaRequest *request)
{
    return {{QStringLiteral("session"), request ? request->session() : QString()}};
}
} // namespace

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::createRecoveryKeyPassword(
    QString password, QPointer<matrix::UiaRequest> request)
{
    QJsonObject auth = passwordAuth(m_client.userId(), password, request.data());
    crypto::wipe(password);
    co_return co_await submit(kCreateSubmit, std::move(auth), request, kPassword);
}

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::createRecoveryKeySso(QPointer<matrix::UiaRequest> request)
{
    QJsonObject auth = ssoAuth(request.data());
    co_return co_await submit(kCreateSubmit, std::move(auth), request, kSso);
}

QCoro::Task<QPointer<matrix::UiaRequest>> SecureBootstrapRepository::recoverKeys()
{
    createBootstrap();
    auto op = install(kRecoverKeys);
    std::weak_ptr<SecureBootstrapOperation> weak = op;
    watchAuth(op, nullptr, [weak](matrix::UiaRequest *request) { takeAuthRequest(weak, request); });
    try {
        // An account with cross-signing or a backup but no secret storage
        // starts at "new storage?": the same replacement from there. An
        // account without any keys has nothing to recover.
        if (bootstrap().step() == BootstrapStep::AskNewSecretStorage && m_accountHasKeys)
            bootstrap().newSecretStorage();
        else
            bootstrap().wipeSecretStorage(true);
    } catch (...) {
        op->fail(std::current_exception());
    }
    co_await waitFor(op);
    if (!op->request)
        throw std::runtime_error("the key bootstrap raised no auth request");
    co_return op->request;
}

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::recoverPassword(QString password,
                                                                               QPointer<matrix::UiaRequest> request)
{
    QJsonObject auth = passwordAuth(m_client.userId(), password, request.data());
    crypto::wipe(password);
    co_return co_await submit(kRecoverSubmit, std::move(auth), request, kPassword);
}

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::recoverSso(QPointer<matrix::UiaRequest> request)
{
    QJsonObject auth = ssoAuth(request.data());
    co_return co_await submit(kRecoverSubmit, std::move(auth), request, kSso);
}

QUrl SecureBootstrapRepository::ssoFallbackUrl(const matrix::UiaRequest &request) const
{
    const QStringList stages = request.nextStages();
    const QString stage = stages.isEmpty() ? QString() : stages.first();
    return matrix::authFallbackUrl(m_client.homeserver(), stage, request.session());
}

QCoro::Task<> SecureBootstrapRepository::recoverRequestSso(QPointer<matrix::UiaRequest> request)
{
    if (!request || !m_urlOpener)
        co_return;
    // The page asks for the account's credentials: never over plain http.
    if (!isSafeFallbackBase(m_client.homeserver()))
        throw SecureBootstrapInsecureFallbackException();
    m_urlOpener->openUrl(ssoFallbackUrl(*request));
}

QCoro::Task<std::optional<QString>> SecureBootstrapRepository::recoveryKey()
{
    co_return co_await m_localStorage.recoveryKey();
}

QCoro::Task<> SecureBootstrapRepository::storeRecoveryKey(QString key)
{
    co_await m_localStorage.storeRecoveryKey(key);
    crypto::wipe(key);
}

} // namespace quelt

#include "SecureBootstrapRepository.moc"
