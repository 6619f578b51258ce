#include "SecureBootstrapViewModel.h"

#include "Clock.h"
#include "ISecureBootstrapLocalStorage.h"
#include "ISecureBootstrapRemoteStorage.h"
#include "IWalletPasswordPrompt.h"
#include "IUrlOpener.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "SecureBootstrapBLoC.h"
#include "SecureBootstrapRepository.h"
#include "ViewModelFactories.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

namespace quelt {

namespace {

template <typename... Ts>
bool isOneOf(const SecureBootstrapState &state)
{
    return (std::holds_alternative<Ts>(state) || ...);
}

// The pending auth request of the password and single-sign-on pages.
QPointer<matrix::UiaRequest> requestOf(const SecureBootstrapState &state)
{
    return std::visit(
        [](const auto &member) -> QPointer<matrix::UiaRequest> {
            if constexpr (requires { member.uiaRequest; })
                return member.uiaRequest.request;
            else
                return {};
        },
        state);
}

// Whether the password or single-sign-on page belongs to recovery.
bool isRecovery(const SecureBootstrapState &state)
{
    return isOneOf<RecoverRequestPasswordSecureBootstrapState, RecoverInvalidPasswordErrorSecureBootstrapState,
                   RecoverProcessSecureBootstrapState, RecoverRequestSsoSecureBootstrapState,
                   RecoverProcessSsoSecureBootstrapState>(state);
}

} // namespace

void SecureBootstrapViewModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto matrix = resolver.resolveOrNull<Matrix>();
        auto clock = resolver.resolveOrNull<Clock>();
        auto localKeys = resolver.resolveOrNull<ISecureBootstrapLocalStorage>();
        if (!matrix || !matrix->client() || !clock || !localKeys)
            throw std::runtime_error("the security screen needs a signed-in account and the key store");
        // Opening a page in the browser keeps no state: one opener serves all screens.
        static SystemUrlOpener opener;
        auto repository = std::make_shared<SecureBootstrapRepository>(*matrix->client(), *localKeys, &opener);
        repository->createBootstrap();
        // The wallet layer registers both once it has started on a server
        // with the blockchain extension.
        return std::make_unique<SecureBootstrapViewModel>(std::move(repository), *clock,
                                                          resolver.resolveOrNull<ISecureBootstrapRemoteStorage>(),
                                                          resolver.resolveOrNull<IWalletPasswordPrompt>());
    });
}

SecureBootstrapViewModel::SecureBootstrapViewModel(std::shared_ptr<ISecureBootstrapRepository> repository,
                                                   Clock &clock, std::shared_ptr<ISecureBootstrapRemoteStorage> remote,
                                                   std::shared_ptr<IWalletPasswordPrompt> prompt, QObject *parent)
    : QObject(parent), m_clock(clock), m_remote(std::move(remote)), m_prompt(std::move(prompt)),
      m_bloc(std::make_unique<SecureBootstrapBLoC>(repository)), m_repository(std::move(repository))
{
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &SecureBootstrapViewModel::onState);
    // The repository lives as long as this model; its listener goes with it.
    QPointer<SecureBootstrapViewModel> self(this);
    m_repository->setRestoreListener([self] {
        if (self)
            self->onRestore();
    });
    m_bloc->add(SecureBootstrapCheckEvent{});
}

SecureBootstrapViewModel::~SecureBootstrapViewModel()
{
    // Handlers still waiting on the repository emit nothing more.
    m_bloc->close();
    m_repository->setRestoreListener({});
}

bool SecureBootstrapViewModel::isValidKey(const QString &text) const { return isValidRecoveryKey(text); }

void SecureBootstrapViewModel::unlock(const QString &recoveryKey)
{
    if (processing() || page() != QLatin1String("exists") || !isValidRecoveryKey(recoveryKey))
        return;
    m_bloc->add(SecureBootstrapUnlockEvent{recoveryKey});
}

void SecureBootstrapViewModel::recover()
{
    if (processing() || page() != QLatin1String("exists"))
        return;
    m_bloc->add(SecureBootstrapRecoverEvent{});
}

void SecureBootstrapViewModel::create()
{
    const SecureBootstrapState &state = m_bloc->state();
    if (const auto *notExists = std::get_if<RecoveryKeyNotExistsSecureBootstrapState>(&state))
        m_bloc->add(SecureBootstrapCreateEvent{notExists->createNewBootstrap});
    else if (const auto *failed = std::get_if<CreateStartErrorSecureBootstrapState>(&state))
        m_bloc->add(SecureBootstrapCreateEvent{failed->createNewBootstrap});
}

void SecureBootstrapViewModel::submitPassword(const QString &password)
{
    if (processing() || page() != QLatin1String("password"))
        return;
    const SecureBootstrapState &state = m_bloc->state();
    const SecureBootstrapUiaRef request{requestOf(state)};
    if (isRecovery(state))
        m_bloc->add(SecureBootstrapRecoverSubmitPasswordEvent{password, request});
    else
        m_bloc->add(SecureBootstrapCreateSubmitPasswordEvent{password, request});
}

void SecureBootstrapViewModel::next()
{
    if (processing() || page() != QLatin1String("sso"))
        return;
    const SecureBootstrapState &state = m_bloc->state();
    const SecureBootstrapUiaRef request{requestOf(state)};
    if (isRecovery(state))
        m_bloc->add(SecureBootstrapRecoverSubmitSsoEvent{request});
    else
        m_bloc->add(SecureBootstrapCreateSubmitSsoEvent{request});
}

void SecureBootstrapViewModel::saveToStorage()
{
    if (processing() || !isValidRecoveryKey(recoveryKey()))
        return;
    if (page() == QLatin1String("createComplete"))
        m_bloc->add(SecureBootstrapCompleteCreateAndSaveEvent{recoveryKey()});
    else if (page() == QLatin1String("recoverComplete"))
        m_bloc->add(SecureBootstrapCompleteRecoverAndSaveEvent{recoveryKey()});
}

void SecureBootstrapViewModel::done()
{
    if (processing())
        return;
    if (page() == QLatin1String("createComplete"))
        m_bloc->add(SecureBootstrapCompleteCreateEvent{recoveryKey()});
    else if (page() == QLatin1String("recoverComplete"))
        m_bloc->add(SecureBootstrapCompleteRecoverEvent{recoveryKey()});
}

void SecureBootstrapViewModel::setServerKeyRunning(bool running)
{
    if (m_serverKeyRunning == running)
        return;
    m_serverKeyRunning = running;
    emit serverKeyRunningChanged();
}

void SecureBootstrapViewModel::receiveKeyFromServer()
{
    if (!serverKeys() || m_serverKeyRunning)
        return;
    setServerKeyRunning(true);
    [](QPointer<SecureBootstrapViewModel> self, std::shared_ptr<ISecureBootstrapRemoteStorage> remote,
       std::shared_ptr<IWalletPasswordPrompt> prompt) -> QCoro::Task<> {
        const std::optional<QString> password = co_await prompt->askWalletPassword();
        if (!password) {
            if (self)
                self->setServerKeyRunning(false);
            co_return;
        }
        const std::optional<QString> key = co_await remote->getRecoveryKey(*password);
        if (!self)
            co_return;
        // What the server holds goes into the field only when it is a key.
        if (key && isValidRecoveryKey(*key))
            emit self->serverKeyReceived(*key);
        else
            emit self->serverKeyNotFound();
        self->setServerKeyRunning(false);
    }(QPointer<SecureBootstrapViewModel>(this), m_remote, m_prompt);
}

void SecureBootstrapViewModel::saveKeyToServer(const QString &recoveryKey)
{
    if (!serverKeys() || m_serverKeyRunning || !isValidRecoveryKey(recoveryKey))
        return;
    setServerKeyRunning(true);
    [](QPointer<SecureBootstrapViewModel> self, std::shared_ptr<ISecureBootstrapRemoteStorage> remote,
       std::shared_ptr<IWalletPasswordPrompt> prompt, QString key) -> QCoro::Task<> {
        const std::optional<QString> password = co_await prompt->askWalletPassword();
        if (!password) {
            if (self)
                self->setServerKeyRunning(false);
            co_return;
        }
        const bool saved = co_await remote->storeRecoveryKey(*password, key);
        if (!self)
            co_return;
        emit self->serverKeySaved(saved);
        self->setServerKeyRunning(false);
    }(QPointer<SecureBootstrapViewModel>(this), m_remote, m_prompt, recoveryKey);
}

QString SecureBootstrapViewModel::state() const
{
    return std::visit([](const auto &member) { return QString::fromLatin1(member.memberName); }, m_bloc->state());
}

QString SecureBootstrapViewModel::page() const
{
    const SecureBootstrapState &s = m_bloc->state();
    if (isOneOf<RecoveryKeyExistsSecureBootstrapState, UnlockProcessSecureBootstrapState,
                UnlockErrorSecureBootstrapState, RecoverStartProcessSecureBootstrapState,
                RecoverStartErrorProcessSecureBootstrapState, RecoverErrorSecureBootstrapState>(s))
        return QStringLiteral("exists");
    if (isOneOf<RecoveryKeyNotExistsSecureBootstrapState, CreateStartProcessSecureBootstrapState,
                CreateStartErrorSecureBootstrapState>(s))
        return QStringLiteral("create");
    if (isOneOf<CreateRequestPasswordSecureBootstrapState, CreateInvalidPasswordErrorSecureBootstrapState,
                CreateProcessSecureBootstrapState, RecoverRequestPasswordSecureBootstrapState,
                RecoverInvalidPasswordErrorSecureBootstrapState, RecoverProcessSecureBootstrapState>(s))
        return QStringLiteral("password");
    if (isOneOf<CreateRequestSsoSecureBootstrapState, CreateProcessSsoSecureBootstrapState,
                RecoverRequestSsoSecureBootstrapState, RecoverProcessSsoSecureBootstrapState>(s))
        return QStringLiteral("sso");
    if (isOneOf<CreateSuccessSecureBootstrapState, CreateCompleteProcessSecureBootstrapState,
                CreateCompleteErrorSecureBootstrapState>(s))
        return QStringLiteral("createComplete");
    if (isOneOf<RecoverSuccessSecureBootstrapState, RecoverCompleteProcessSecureBootstrapState,
                RecoverCompleteErrorSecureBootstrapState>(s))
        return QStringLiteral("recoverComplete");
    return QStringLiteral("process");
}

bool SecureBootstrapViewModel::processing() const
{
    return isOneOf<UnlockProcessSecureBootstrapState, CreateStartProcessSecureBootstrapState,
                   CreateProcessSecureBootstrapState, CreateProcessSsoSecureBootstrapState,
                   CreateCompleteProcessSecureBootstrapState, RecoverStartProcessSecureBootstrapState,
                   RecoverProcessSecureBootstrapState, RecoverProcessSsoSecureBootstrapState,
                   RecoverCompleteProcessSecureBootstrapState>(m_bloc->state());
}

QString SecureBootstrapViewModel::processStatus() const
{
    const SecureBootstrapState &s = m_bloc->state();
    if (isOneOf<InitErrorStoredSecureBootstrapState, CreateErrorSecureBootstrapState>(s))
        return QStringLiteral("error");
    if (isOneOf<UnlockCompleteSecureBootstrapState, CreateCompleteSuccessSecureBootstrapState,
                RecoverCompleteSuccessSecureBootstrapState>(s))
        return QStringLiteral("success");
    return QStringLiteral("process");
}

QString SecureBootstrapViewModel::errorText() const
{
    return std::visit(
        [](const auto &member) -> QString {
            if constexpr (requires { member.error.text; })
                return member.error.text;
            else if constexpr (requires { member.error->text; })
                return member.error ? member.error->text : QString();
            else
                return {};
        },
        m_bloc->state());
}

QString SecureBootstrapViewModel::recoveryKey() const
{
    return std::visit(
        [](const auto &member) -> QString {
            if constexpr (requires { member.recoveryKey.value_or(QString()); })
                return member.recoveryKey.value_or(QString());
            else if constexpr (requires { member.recoveryKey; })
                return member.recoveryKey;
            else
                return {};
        },
        m_bloc->state());
}

bool SecureBootstrapViewModel::hasRecoveryKey() const { return !recoveryKey().isEmpty(); }

bool SecureBootstrapViewModel::keyError() const
{
    return std::holds_alternative<UnlockErrorSecureBootstrapState>(m_bloc->state());
}

QString SecureBootstrapViewModel::keyErrorText() const { return keyError() ? errorText() : QString(); }

bool SecureBootstrapViewModel::invalidPassword() const
{
    return isOneOf<CreateInvalidPasswordErrorSecureBootstrapState, RecoverInvalidPasswordErrorSecureBootstrapState>(
        m_bloc->state());
}

bool SecureBootstrapViewModel::savedToStorage() const
{
    return std::visit(
        [](const auto &member) {
            if constexpr (requires { member.savedToStorage; })
                return member.savedToStorage;
            else
                return false;
        },
        m_bloc->state());
}

void SecureBootstrapViewModel::onState()
{
    emit stateChanged();
    const SecureBootstrapState &s = m_bloc->state();
    if (std::holds_alternative<UnlockCompleteSecureBootstrapState>(s)) {
        // The restore the unlock started is shown until it ends; the screen
        // closes by itself only when every old message could be opened.
        m_restore = m_repository->restoreStatus();
        emit restoreChanged();
        if (!m_restore.running() && m_restore.stage != SecureBootstrapRestoreStatus::Stage::Failed &&
            m_restore.rooms.isEmpty())
            closeLater();
    } else if (isOneOf<CreateCompleteSuccessSecureBootstrapState, RecoverCompleteSuccessSecureBootstrapState>(s)) {
        closeLater();
    } else if (isOneOf<CreateStartErrorSecureBootstrapState, CreateCompleteErrorSecureBootstrapState,
                       RecoverStartErrorProcessSecureBootstrapState, RecoverCompleteErrorSecureBootstrapState,
                       RecoverErrorSecureBootstrapState>(s)) {
        emit errorAlert(errorText());
    }
    // The saved notice shows once per save: saving goes through a state
    // without the flag, which clears it.
    if (page() == QLatin1String("createComplete") || page() == QLatin1String("recoverComplete")) {
        if (!savedToStorage())
            m_savedNoticeShown = false;
        else if (!m_savedNoticeShown) {
            m_savedNoticeShown = true;
            emit savedNotice();
        }
    }
}

bool SecureBootstrapViewModel::deviceUnlocked() const { return m_repository && m_repository->deviceUnlocked(); }

bool SecureBootstrapViewModel::unlockDone() const
{
    return std::holds_alternative<UnlockCompleteSecureBootstrapState>(m_bloc->state());
}

void SecureBootstrapViewModel::onRestore()
{
    m_restore = m_repository->restoreStatus();
    emit restoreChanged();
    if (unlockDone() && m_restore.stage == SecureBootstrapRestoreStatus::Stage::Done && m_restore.rooms.isEmpty())
        closeLater();
}

QString SecureBootstrapViewModel::restoreStage() const
{
    using Stage = SecureBootstrapRestoreStatus::Stage;
    switch (m_restore.stage) {
    case Stage::None: return {};
    case Stage::Downloading: return QStringLiteral("downloading");
    case Stage::Restoring: return QStringLiteral("restoring");
    case Stage::Done: return QStringLiteral("done");
    case Stage::Failed: return QStringLiteral("failed");
    }
    return {};
}

QString SecureBootstrapViewModel::restoreProblem() const
{
    using Problem = SecureBootstrapRestoreStatus::Problem;
    switch (m_restore.problem) {
    case Problem::None: return {};
    case Problem::NoKey: return QStringLiteral("noKey");
    case Problem::NoBackup: return QStringLiteral("noBackup");
    case Problem::OtherKey: return QStringLiteral("otherKey");
    case Problem::Server: return QStringLiteral("server");
    }
    return {};
}

QVariantList SecureBootstrapViewModel::restoreRooms() const
{
    using RoomProblem = SecureBootstrapRestoreStatus::RoomProblem;
    QVariantList rooms;
    for (const auto &room : m_restore.rooms) {
        QString problem;
        switch (room.problem) {
        case RoomProblem::Undecryptable: problem = QStringLiteral("undecryptable"); break;
        case RoomProblem::DownloadFailed: problem = QStringLiteral("download"); break;
        case RoomProblem::NotInBackup: problem = QStringLiteral("missing"); break;
        }
        rooms.append(QVariantMap{{QStringLiteral("name"), room.name}, {QStringLiteral("problem"), problem}});
    }
    return rooms;
}

void SecureBootstrapViewModel::closeLater()
{
    if (m_closing)
        return;
    m_closing = true;
    [](QPointer<SecureBootstrapViewModel> self, Clock &clock) -> QCoro::Task<> {
        co_await clock.sleep(std::chrono::milliseconds(successHoldMs));
        if (self)
            emit self->closeRequested();
    }(QPointer<SecureBootstrapViewModel>(this), m_clock);
}

} // namespace quelt
