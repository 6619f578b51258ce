// The security screen's state machine on a scripted repository: which
// states each event leads to, that keys and passwords never show in a
// printed event or state, the key pattern, and the handling of events that
// overlap or outlive the component.

#include "SecureBootstrapBLoC.h"

#include "MatrixException.h"
#include "SecureBootstrapInvalidStateException.h"
#include "UiaRequest.h"
#include "secrets/SecretStorage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>
#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace quelt;
using matrix::BootstrapStep;

namespace {

const QString kKey = QStringLiteral("EsTc 5rr1 4Mrv XQpe uXUD PeqY JrJR bFAN Ti9q ypAt 8Kd2 Lm0z");
const QString kOtherKey = QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 ABCD EFGH IJKL");
const QString kPassword = QStringLiteral("hunter2 but longer");

// An auth request waiting for the user at the given first stage.
std::unique_ptr<matrix::UiaRequest> pendingRequest(const QString &stage)
{
    auto request = std::make_unique<matrix::UiaRequest>();
    const QJsonObject body = QJsonDocument::fromJson(QStringLiteral(R"({"session": "s1", "flows": [{"stages": ["%1"]}],
        "params": {}})")
                                                         .arg(stage)
                                                         .toUtf8())
                                 .object();
    request->setWaiting(matrix::MatrixException(401, body));
    return request;
}

class ScriptedRepository final : public ISecureBootstrapRepository {
public:
    void createBootstrap() override { calls << QStringLiteral("createBootstrap"); }
    BootstrapStep initBootstrapState() const override
    {
        if (initFails)
            throw std::runtime_error("no bootstrap");
        return step;
    }
    bool accountHasKeys() const override { return hasKeys; }
    QCoro::Task<BootstrapStep> initExists() override
    {
        calls << QStringLiteral("initExists");
        co_return existsStep;
    }
    QCoro::Task<> unlock(QString recoveryKey) override
    {
        calls << QStringLiteral("unlock");
        keys << recoveryKey;
        co_await hold();
        if (unlockFailure)
            std::rethrow_exception(unlockFailure);
    }
    QCoro::Task<SecureBootstrapCreateRecoveryKeyResult> createRecoveryKey(bool createNewBootstrap) override
    {
        calls << QStringLiteral("createRecoveryKey(%1)").arg(createNewBootstrap);
        if (failure)
            std::rethrow_exception(failure);
        co_return createResult;
    }
    QCoro::Task<std::optional<QString>> createRecoveryKeyPassword(QString password,
                                                                   QPointer<matrix::UiaRequest> request) override
    {
        return keyForPassword(QStringLiteral("createRecoveryKeyPassword"), password, request, true);
    }
    QCoro::Task<std::optional<QString>> createRecoveryKeySso(QPointer<matrix::UiaRequest> request) override
    {
        return keyForSso(QStringLiteral("createRecoveryKeySso"), request);
    }
    QCoro::Task<QPointer<matrix::UiaRequest>> recoverKeys() override
    {
        calls << QStringLiteral("recoverKeys");
        if (failure)
            std::rethrow_exception(failure);
        co_return recoverRequest;
    }
    QCoro::Task<std::optional<QString>> recoverPassword(QString password,
                                                         QPointer<matrix::UiaRequest> request) override
    {
        return keyForPassword(QStringLiteral("recoverPassword"), password, request, false);
    }
    QCoro::Task<std::optional<QString>> recoverSso(QPointer<matrix::UiaRequest> request) override
    {
        return keyForSso(QStringLiteral("recoverSso"), request);
    }
    QCoro::Task<> recoverRequestSso(QPointer<matrix::UiaRequest> request) override
    {
        calls << QStringLiteral("recoverRequestSso");
        requests << request;
        co_return;
    }
    QCoro::Task<std::optional<QString>> recoveryKey() override
    {
        calls << QStringLiteral("recoveryKey");
        co_return storedKey;
    }
    QCoro::Task<> storeRecoveryKey(QString key) override
    {
        calls << QStringLiteral("storeRecoveryKey");
        keys << key;
        if (storeFails)
            throw std::runtime_error("keychain locked");
        co_return;
    }

    // Creating and recovering answer a submitted password or sign-on alike;
    // only creating waits on the gate.
    QCoro::Task<std::optional<QString>> keyForPassword(QString call, QString password,
                                                       QPointer<matrix::UiaRequest> request, bool held)
    {
        calls << call;
        passwords << password;
        requests << request;
        if (held)
            co_await hold();
        if (password != kPassword)
            throw SecureBootstrapInvalidPasswordException();
        if (failure)
            std::rethrow_exception(failure);
        co_return submitKey;
    }
    QCoro::Task<std::optional<QString>> keyForSso(QString call, QPointer<matrix::UiaRequest> request)
    {
        calls << call;
        requests << request;
        if (ssoUnfinished)
            throw SecureBootstrapInvalidPasswordException();
        co_return submitKey;
    }

    // While the gate runs, calls that wait on it stay suspended.
    QCoro::Task<> hold()
    {
        if (gate.isActive())
            co_await qCoro(gate).waitForTimeout();
    }

    QTimer gate;
    QStringList calls;
    QStringList keys;
    QStringList passwords;
    QList<QPointer<matrix::UiaRequest>> requests;
    bool initFails = false;
    bool hasKeys = false;
    BootstrapStep step = BootstrapStep::AskNewSecretStorage;
    BootstrapStep existsStep = BootstrapStep::OpenExistingSecretStorage;
    std::optional<QString> storedKey;
    std::exception_ptr unlockFailure;
    std::exception_ptr failure;
    SecureBootstrapCreateRecoveryKeyResult createResult;
    QPointer<matrix::UiaRequest> recoverRequest;
    std::optional<QString> submitKey = kKey;
    bool ssoUnfinished = false;
    bool storeFails = false;
};

class SecureBootstrapBLoCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        states.clear();
        uncaught.clear();
        repository = std::make_shared<ScriptedRepository>();
        repository->gate.setSingleShot(true);
        bloc = std::make_unique<SecureBootstrapBLoC>(repository);
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states << bloc->stateText(); });
        bloc->setUncaughtErrorHandler([this](std::exception_ptr e) { uncaught << e; });
    }

    // Sends the event and lets its handler run to its end.
    void send(SecureBootstrapEvent event)
    {
        bool done = false;
        // A failure passed on reaches the caller of dispatch.
        [](SecureBootstrapBLoC *b, SecureBootstrapEvent e, bool *flag,
           QList<std::exception_ptr> *passedOn) -> QCoro::Task<> {
            try {
                co_await b->dispatch(std::move(e));
            } catch (...) {
                *passedOn << std::current_exception();
            }
            *flag = true;
        }(bloc.get(), std::move(event), &done, &uncaught);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    }

    QString last() const { return states.isEmpty() ? QString() : states.last(); }

    std::shared_ptr<ScriptedRepository> repository;
    std::unique_ptr<SecureBootstrapBLoC> bloc;
    QStringList states;
    QList<std::exception_ptr> uncaught;
};

} // namespace

TEST(SecureBootstrapPrintedForm, NoKeyOrPasswordIsPrinted)
{
    auto request = pendingRequest(QStringLiteral("m.login.password"));
    const SecureBootstrapUiaRef ref{request.get()};
    const SecureBootstrapError error{QStringLiteral("boom")};
    const std::vector<std::pair<SecureBootstrapEvent, QString>> events = {
        {SecureBootstrapUnlockEvent{kKey}, "SecureBootstrapEvent.unlock()"},
        {SecureBootstrapCreateSubmitPasswordEvent{kPassword, ref},
         "SecureBootstrapEvent.createSubmitPassword(uiaRequest: UiaRequest(m.login.password))"},
        {SecureBootstrapCompleteCreateEvent{kKey}, "SecureBootstrapEvent.completeCreate()"},
        {SecureBootstrapCompleteCreateAndSaveEvent{kKey},
         "SecureBootstrapEvent.completeCreateAndSaveRecoveryKeyIntoLocalStorage()"},
        {SecureBootstrapRecoverSubmitPasswordEvent{kPassword, {}},
         "SecureBootstrapEvent.recoverSubmitPassword(uiaRequest: null)"},
        {SecureBootstrapCompleteRecoverEvent{kKey}, "SecureBootstrapEvent.completeRecover()"},
        {SecureBootstrapCompleteRecoverAndSaveEvent{kKey},
         "SecureBootstrapEvent.completeRecoverAndSaveRecoveryKeyIntoLocalStorage()"},
        {SecureBootstrapCreateEvent{false}, "SecureBootstrapEvent.create(createNewBootstrap: false)"},
    };
    for (const auto &[event, printed] : events) {
        const QString text = unionText(event);
        EXPECT_EQ(text, printed);
        EXPECT_FALSE(text.contains(kKey) || text.contains(kPassword)) << qPrintable(text);
    }
    const std::vector<std::pair<SecureBootstrapState, QString>> states = {
        {RecoveryKeyExistsSecureBootstrapState{kKey}, "SecureBootstrapState.recoveryKeyExists()"},
        {UnlockProcessSecureBootstrapState{kKey}, "SecureBootstrapState.unlockProcess()"},
        {UnlockErrorSecureBootstrapState{kKey, error}, "SecureBootstrapState.unlockError(error: boom)"},
        {UnlockCompleteSecureBootstrapState{kKey}, "SecureBootstrapState.unlockComplete()"},
        {CreateProcessSecureBootstrapState{kPassword}, "SecureBootstrapState.createProcess()"},
        {CreateSuccessSecureBootstrapState{kKey, true}, "SecureBootstrapState.createSuccess(savedToStorage: true)"},
        {CreateCompleteProcessSecureBootstrapState{kKey}, "SecureBootstrapState.createCompleteProcess()"},
        {CreateCompleteErrorSecureBootstrapState{kKey, error},
         "SecureBootstrapState.createCompleteError(error: boom)"},
        {CreateCompleteSuccessSecureBootstrapState{kKey}, "SecureBootstrapState.createCompleteSuccess()"},
        {RecoverProcessSecureBootstrapState{kPassword}, "SecureBootstrapState.recoverProcess()"},
        {RecoverSuccessSecureBootstrapState{kKey, false},
         "SecureBootstrapState.recoverSuccess(savedToStorage: false)"},
        {RecoverCompleteProcessSecureBootstrapState{kKey}, "SecureBootstrapState.recoverCompleteProcess()"},
        {RecoverCompleteErrorSecureBootstrapState{kKey, error},
         "SecureBootstrapState.recoverCompleteError(error: boom)"},
        {RecoverCompleteSuccessSecureBootstrapState{kKey}, "SecureBootstrapState.recoverCompleteSuccess()"},
        {CreateStartErrorSecureBootstrapState{true, error},
         "SecureBootstrapState.createStartError(createNewBootstrap: true, error: boom)"},
        {RecoverErrorSecureBootstrapState{}, "SecureBootstrapState.recoverError(error: null)"},
        {CreateInvalidPasswordErrorSecureBootstrapState{ref},
         "SecureBootstrapState.createInvalidPasswordError(uiaRequest: UiaRequest(m.login.password))"},
    };
    for (const auto &[state, printed] : states) {
        const QString text = unionText(state);
        EXPECT_EQ(text, printed);
        EXPECT_FALSE(text.contains(kKey) || text.contains(kPassword)) << qPrintable(text);
    }
}

TEST(SecureBootstrapPrintedForm, EqualityComparesRequestsByIdentityAndErrorsByValue)
{
    auto first = pendingRequest(QStringLiteral("m.login.password"));
    auto second = pendingRequest(QStringLiteral("m.login.password"));
    EXPECT_EQ(SecureBootstrapState(CreateRequestPasswordSecureBootstrapState{{first.get()}}),
              SecureBootstrapState(CreateRequestPasswordSecureBootstrapState{{first.get()}}));
    EXPECT_NE(SecureBootstrapState(CreateRequestPasswordSecureBootstrapState{{first.get()}}),
              SecureBootstrapState(CreateRequestPasswordSecureBootstrapState{{second.get()}}));
    EXPECT_EQ(SecureBootstrapState(CreateErrorSecureBootstrapState{{QStringLiteral("x")}}),
              SecureBootstrapState(CreateErrorSecureBootstrapState{{QStringLiteral("x")}}));
    // Keys are compared although they are not printed.
    EXPECT_NE(SecureBootstrapState(CreateSuccessSecureBootstrapState{kKey, false}),
              SecureBootstrapState(CreateSuccessSecureBootstrapState{kOtherKey, false}));
}

TEST(SecureBootstrapKeyPattern, AcceptsTwelveGroupsOfFourOnly)
{
    const QString valid = QStringLiteral("abcd efgh ijkl mnop qrst uvwx yz01 2345 6789 abcd efgh ijkl");
    const struct {
        const char *what;
        QString text;
        bool valid;
    } table[] = {
        {"lower-case groups", valid, true},
        {"mixed case and digits", kKey, true},
        {"empty", QString(), false},
        {"trailing blank", valid + QLatin1Char(' '), false},
        {"trailing newline", valid + QLatin1Char('\n'), false},
        {"leading blank", QLatin1Char(' ') + valid, false},
        {"double blank", QString(valid).replace(4, 1, QStringLiteral("  ")), false},
        {"eleven groups", valid.left(54), false},
        {"thirteen groups", valid + QStringLiteral(" abcd"), false},
        {"a group of five", QString(valid).replace(4, 1, QStringLiteral("e")).left(58) + QStringLiteral("l"),
         false},
        {"a non-ASCII letter", QString(valid).replace(0, 1, QStringLiteral("ä")), false},
        {"a dash instead of a blank", QString(valid).replace(4, 1, QStringLiteral("-")), false},
        {"a tab instead of a blank", QString(valid).replace(4, 1, QStringLiteral("\t")), false},
    };
    for (const auto &row : table)
        EXPECT_EQ(isValidRecoveryKey(row.text), row.valid) << row.what << " " << qPrintable(row.text);
}

TEST_F(SecureBootstrapBLoCTest, CheckFindsWhatTheAccountHolds)
{
    const struct {
        const char *what;
        bool initFails;
        BootstrapStep step;
        BootstrapStep existsStep;
        std::optional<QString> storedKey;
        QString state;
        bool passedOn;
        bool hasKeys = false;
    } table[] = {
        {"fresh account", false, BootstrapStep::AskNewSecretStorage, BootstrapStep::Done, std::nullopt,
         "SecureBootstrapState.recoveryKeyNotExists(createNewBootstrap: true)", false},
        {"secrets, key on this device", false, BootstrapStep::AskWipeSecretStorage,
         BootstrapStep::OpenExistingSecretStorage, kKey, "SecureBootstrapState.recoveryKeyExists()", false, true},
        {"secrets, no key on this device", false, BootstrapStep::AskWipeSecretStorage,
         BootstrapStep::OpenExistingSecretStorage, std::nullopt, "SecureBootstrapState.recoveryKeyExists()", false,
         true},
        // Creating here would replace what the account has without a word:
        // only the explicit reset of the key page may.
        {"unusable storage key", false, BootstrapStep::AskWipeSecretStorage, BootstrapStep::AskNewSecretStorage,
         kKey, "SecureBootstrapState.recoveryKeyExists()", false, true},
        {"cross-signing or a backup but no secret storage", false, BootstrapStep::AskNewSecretStorage,
         BootstrapStep::Done, std::nullopt, "SecureBootstrapState.recoveryKeyExists()", false, true},
        {"unexpected step", false, BootstrapStep::Done, BootstrapStep::Done, std::nullopt,
         "SecureBootstrapState.initError(error: Invalid init state: done)", false},
        {"no bootstrap", true, BootstrapStep::Done, BootstrapStep::Done, std::nullopt,
         "SecureBootstrapState.initError(error: no bootstrap)", true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        SetUp();
        repository->initFails = row.initFails;
        repository->step = row.step;
        repository->existsStep = row.existsStep;
        repository->storedKey = row.storedKey;
        repository->hasKeys = row.hasKeys;
        bloc->add(SecureBootstrapCheckEvent{});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !states.isEmpty(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(states, QStringList{row.state});
        EXPECT_EQ(uncaught.size(), row.passedOn ? 1 : 0);
        if (const auto *exists = std::get_if<RecoveryKeyExistsSecureBootstrapState>(&bloc->state())) {
            EXPECT_EQ(exists->recoveryKey, row.storedKey);
        }
    }
}

TEST_F(SecureBootstrapBLoCTest, AWrongKeyKeepsTheTypedKeyOnTheKeyPage)
{
    repository->unlockFailure = std::make_exception_ptr(matrix::SecretStorageException(
        matrix::SecretStorageException::Kind::InvalidKey, QStringLiteral("The recovery key does not fit")));
    send(SecureBootstrapUnlockEvent{kOtherKey});
    EXPECT_EQ(states, (QStringList{"SecureBootstrapState.unlockProcess()",
                                   "SecureBootstrapState.unlockError(error: The recovery key does not fit)"}));
    EXPECT_EQ(bloc->state(),
              SecureBootstrapState(UnlockErrorSecureBootstrapState{kOtherKey, {"The recovery key does not fit"}}));
    EXPECT_TRUE(uncaught.isEmpty());

    // Any other failure ends on the same page and is not passed on either.
    repository->unlockFailure = std::make_exception_ptr(std::runtime_error("network down"));
    send(SecureBootstrapUnlockEvent{kOtherKey});
    EXPECT_TRUE(last().startsWith("SecureBootstrapState.unlockError(error: ")) << qPrintable(last());
    EXPECT_TRUE(last().contains("network down"));
    EXPECT_TRUE(uncaught.isEmpty());

    repository->unlockFailure = nullptr;
    send(SecureBootstrapUnlockEvent{kKey});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(UnlockCompleteSecureBootstrapState{kKey}));
    EXPECT_EQ(repository->keys, (QStringList{kOtherKey, kOtherKey, kKey}));
}

TEST_F(SecureBootstrapBLoCTest, CreateFollowsTheFirstAuthStage)
{
    auto password = pendingRequest(QStringLiteral("m.login.password"));
    auto sso = pendingRequest(QStringLiteral("m.login.sso"));
    const struct {
        const char *what;
        matrix::UiaRequest *request;
        std::optional<QString> key;
        QString state;
        bool opensBrowser;
    } table[] = {
        {"password stage", password.get(), std::nullopt,
         "SecureBootstrapState.createRequestPassword(uiaRequest: UiaRequest(m.login.password))", false},
        {"single sign-on", sso.get(), std::nullopt,
         "SecureBootstrapState.createRequestSso(uiaRequest: UiaRequest(m.login.sso))", true},
        {"no auth needed", nullptr, kKey, "SecureBootstrapState.createSuccess(savedToStorage: false)", false},
        {"neither", nullptr, std::nullopt,
         "SecureBootstrapState.createStartError(createNewBootstrap: true, error: No recovery key or auth request "
         "returned)",
         false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        SetUp();
        repository->createResult = {row.key, row.request};
        send(SecureBootstrapCreateEvent{true});
        EXPECT_EQ(states, (QStringList{"SecureBootstrapState.createStartProcess(createNewBootstrap: true)", row.state}));
        EXPECT_EQ(repository->calls.contains("recoverRequestSso"), row.opensBrowser);
        EXPECT_TRUE(uncaught.isEmpty());
    }

    SetUp();
    repository->failure = std::make_exception_ptr(std::runtime_error("server gone"));
    send(SecureBootstrapCreateEvent{false});
    EXPECT_TRUE(last().startsWith("SecureBootstrapState.createStartError(createNewBootstrap: false, error: "));
    EXPECT_EQ(uncaught.size(), 1) << "an unexpected failure is passed on";
}

TEST_F(SecureBootstrapBLoCTest, AWrongPasswordKeepsTheSameAuthRequest)
{
    auto request = pendingRequest(QStringLiteral("m.login.password"));
    send(SecureBootstrapCreateSubmitPasswordEvent{QStringLiteral("wrong"), {request.get()}});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateInvalidPasswordErrorSecureBootstrapState{{request.get()}}));
    send(SecureBootstrapCreateSubmitPasswordEvent{kPassword, {request.get()}});
    EXPECT_EQ(states, (QStringList{
                          "SecureBootstrapState.createProcess()",
                          "SecureBootstrapState.createInvalidPasswordError(uiaRequest: UiaRequest(m.login.password))",
                          "SecureBootstrapState.createProcess()",
                          "SecureBootstrapState.createSuccess(savedToStorage: false)",
                      }));
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateSuccessSecureBootstrapState{kKey, false}));
    EXPECT_EQ(repository->requests, (QList<QPointer<matrix::UiaRequest>>{request.get(), request.get()}));

    // The same for recovery, and for single sign-on not yet finished.
    SetUp();
    send(SecureBootstrapRecoverSubmitPasswordEvent{QStringLiteral("wrong"), {request.get()}});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(RecoverInvalidPasswordErrorSecureBootstrapState{{request.get()}}));
    repository->ssoUnfinished = true;
    send(SecureBootstrapCreateSubmitSsoEvent{{request.get()}});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateInvalidPasswordErrorSecureBootstrapState{{request.get()}}));
    send(SecureBootstrapRecoverSubmitSsoEvent{{request.get()}});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(RecoverInvalidPasswordErrorSecureBootstrapState{{request.get()}}));
}

TEST_F(SecureBootstrapBLoCTest, SubmissionsWithoutAKeyOrWithAFailure)
{
    auto request = pendingRequest(QStringLiteral("m.login.sso"));
    repository->submitKey = std::nullopt;
    send(SecureBootstrapCreateSubmitSsoEvent{{request.get()}});
    EXPECT_EQ(last(), "SecureBootstrapState.createError(error: Recovery key not created)");
    send(SecureBootstrapRecoverSubmitSsoEvent{{request.get()}});
    EXPECT_EQ(last(), "SecureBootstrapState.recoverError(error: null)");
    EXPECT_TRUE(uncaught.isEmpty());

    repository->failure = std::make_exception_ptr(std::runtime_error("upload refused"));
    send(SecureBootstrapRecoverSubmitPasswordEvent{kPassword, {request.get()}});
    EXPECT_TRUE(last().startsWith("SecureBootstrapState.recoverError(error: ")) << qPrintable(last());
    EXPECT_TRUE(last().contains("upload refused"));
    EXPECT_EQ(uncaught.size(), 1);
}

TEST_F(SecureBootstrapBLoCTest, RecoverStartsWithTheRequestTheServerRaised)
{
    auto password = pendingRequest(QStringLiteral("m.login.password"));
    repository->recoverRequest = password.get();
    send(SecureBootstrapRecoverEvent{});
    EXPECT_EQ(states, (QStringList{"SecureBootstrapState.recoverStartProcess()",
                                   "SecureBootstrapState.recoverRequestPassword(uiaRequest: UiaRequest(m.login.password))"}));
    send(SecureBootstrapRecoverSubmitPasswordEvent{kPassword, {password.get()}});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(RecoverSuccessSecureBootstrapState{kKey, false}));

    SetUp();
    auto sso = pendingRequest(QStringLiteral("m.login.sso"));
    repository->recoverRequest = sso.get();
    send(SecureBootstrapRecoverEvent{});
    EXPECT_EQ(last(), "SecureBootstrapState.recoverRequestSso(uiaRequest: UiaRequest(m.login.sso))");
    EXPECT_EQ(repository->calls, (QStringList{"recoverKeys", "recoverRequestSso"}));

    SetUp();
    repository->failure = std::make_exception_ptr(std::runtime_error("wipe failed"));
    send(SecureBootstrapRecoverEvent{});
    EXPECT_TRUE(last().startsWith("SecureBootstrapState.recoverStartError(error: "));
    EXPECT_EQ(uncaught.size(), 1);
}

TEST_F(SecureBootstrapBLoCTest, SavingAShownKeyNeverLosesIt)
{
    send(SecureBootstrapCompleteCreateAndSaveEvent{kKey});
    EXPECT_EQ(states, (QStringList{"SecureBootstrapState.createCompleteProcess()",
                                   "SecureBootstrapState.createSuccess(savedToStorage: true)"}));
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateSuccessSecureBootstrapState{kKey, true}));

    repository->storeFails = true;
    send(SecureBootstrapCompleteRecoverAndSaveEvent{kOtherKey});
    EXPECT_EQ(bloc->state(),
              SecureBootstrapState(RecoverCompleteErrorSecureBootstrapState{kOtherKey, {"keychain locked"}}));
    send(SecureBootstrapCompleteCreateAndSaveEvent{kKey});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateCompleteErrorSecureBootstrapState{kKey, {"keychain locked"}}));
    EXPECT_TRUE(uncaught.isEmpty()) << "a failed save is not passed on";
    EXPECT_EQ(repository->keys, (QStringList{kKey, kOtherKey, kKey}));

    send(SecureBootstrapCompleteCreateEvent{kKey});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(CreateCompleteSuccessSecureBootstrapState{kKey}));
    send(SecureBootstrapCompleteRecoverEvent{kKey});
    EXPECT_EQ(bloc->state(), SecureBootstrapState(RecoverCompleteSuccessSecureBootstrapState{kKey}));
}

TEST_F(SecureBootstrapBLoCTest, EventsOverlapAndAClosedComponentEmitsNothing)
{
    // A second event runs while the first still waits on the repository.
    repository->gate.start(60'000);
    bloc->add(SecureBootstrapUnlockEvent{kKey});
    bloc->add(SecureBootstrapCompleteCreateEvent{kKey});
    EXPECT_EQ(states, (QStringList{"SecureBootstrapState.unlockProcess()",
                                   "SecureBootstrapState.createCompleteSuccess()"}));
    repository->gate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 3; }, 5000));
    EXPECT_EQ(last(), "SecureBootstrapState.unlockComplete()");

    // A state equal to the current one is not emitted again.
    bloc->add(SecureBootstrapCompleteCreateEvent{kKey});
    bloc->add(SecureBootstrapCompleteCreateEvent{kKey});
    EXPECT_EQ(states.size(), 4);

    // A handler still waiting when the screen goes away emits nothing more.
    repository->gate.start(60'000);
    bloc->add(SecureBootstrapCreateSubmitPasswordEvent{kPassword, {}});
    const qsizetype before = states.size();
    bloc.reset();
    repository->gate.start(0);
    QTest::qWait(20);
    EXPECT_EQ(states.size(), before);
    EXPECT_TRUE(uncaught.isEmpty());
}
