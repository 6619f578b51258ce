// The import and create flows over a scripted repository: the states the
// user sees, the order of the steps, the typed errors, and that secrets never
// reach a printed state.

#include "Await.h"
#include "WalletAddBLoC.h"

#include <WalletCoreError.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::walletadd;
using namespace std::chrono_literals;

namespace {

const QStringList seed = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").split(' ');
const QString password = QStringLiteral("s3cret-pw");

// Writes down each step with its arguments before the step can fail, so the last entry of calls
// names the step where the flow stopped.
class ScriptedRepository final : public IWalletAddRepository {
public:
    QStringList calls;
    // A null pointer means that the step succeeds. The null test before each rethrow is required,
    // since rethrowing a null exception_ptr is undefined.
    std::exception_ptr checkFailure, addFailure, connectFailure, saveFailure, unlockFailure;
    bool available = false, enabled = false, face = false;
    bool slowCheck = false;
    QList<WalletAddAccount> others;

    QCoro::Task<> checkPassword(QString pw) override
    {
        calls << "check " + pw;
        // Keeps the check open for 100 ms, long enough for a second submit to arrive while the
        // first is still running.
        if (slowCheck)
            co_await QCoro::sleepFor(100ms);
        if (checkFailure)
            std::rethrow_exception(checkFailure);
    }
    bool biometryAvailable() const override { return available; }
    bool biometryEnabled() const override { return enabled; }
    QCoro::Task<bool> useFaceBiometry() override { co_return face; }
    QCoro::Task<> enableBiometry() override
    {
        calls << "enableBiometry";
        // Makes the function a coroutine. Without a co_return or co_await in the body it would be
        // a plain function that ends without returning its task.
        co_return;
    }
    QCoro::Task<WalletAddResult> addAccountWallet(QString pw, QStringList words) override
    {
        // Logs the number of words rather than the phrase: "add s3cret-pw 12".
        calls << "add " + pw + " " + QString::number(words.size());
        if (addFailure)
            std::rethrow_exception(addFailure);
        // The address "0:mine" and the key "key" turn up again in the tokens and connect entries,
        // which shows that the flow passes this result on. A non-empty others brings up the
        // multi-wallet notice.
        co_return WalletAddResult{{"Mine", "0:mine", "key", true}, others};
    }
    QCoro::Task<> addDefaultEverTokens(QString address) override
    {
        calls << "tokens " + address;
        co_return;
    }
    QCoro::Task<> connectEverWallet(QString address, QString pw, QString key) override
    {
        calls << "connect " + address + " " + pw + " " + key;
        if (connectFailure)
            std::rethrow_exception(connectFailure);
        co_return;
    }
    QCoro::Task<> saveCredentials(QString pw, QStringList words) override
    {
        calls << "save " + pw + " " + QString::number(words.size());
        if (saveFailure)
            std::rethrow_exception(saveFailure);
        co_return;
    }
    QCoro::Task<> unlock(QString pw) override
    {
        calls << "unlock " + pw;
        if (unlockFailure)
            std::rethrow_exception(unlockFailure);
        co_return;
    }
};

struct Flow {
    explicit Flow(WalletAddBLoC::Kind kind = WalletAddBLoC::Kind::import)
        : repository(std::make_shared<ScriptedRepository>()), bloc(repository, kind)
    {
        // Connected after the bloc is built, so states holds the changes and not the initial
        // state. The lambda captures this, so a Flow must stay where it was made.
        QObject::connect(&bloc, &BlocBase::stateChanged, [this] { states << bloc.stateText(); });
    }
    // Waits until the event has been handled to its end, so a test can check state and calls on
    // the next line.
    void send(Event event) { test::await(bloc.dispatch(std::move(event))); }
    // The member names of the states seen, in order.
    QStringList names() const
    {
        QStringList out;
        for (const QString &s : states)
            out << s.section('(', 0, 0).section('.', 1);
        return out;
    }

    // Has to be declared before bloc: members are built in this order, and bloc is given the
    // repository.
    std::shared_ptr<ScriptedRepository> repository;
    WalletAddBLoC bloc;
    QStringList states;
};

std::exception_ptr typed(WalletAddExceptionType type) { return std::make_exception_ptr(WalletAddException(type)); }

} // namespace

TEST(WalletAddBLoCTest, ImportAndCreateRunTheirStepsInOrder)
{
    struct Case {
        WalletAddBLoC::Kind kind;
        QStringList calls;
    };
    const QString pw = password;
    // The two kinds differ in one place: import adds the default tokens before it connects the
    // wallet, create connects first.
    const Case cases[] = {
        {WalletAddBLoC::Kind::import,
         {"check " + pw, "add " + pw + " 12", "tokens 0:mine", "connect 0:mine " + pw + " key", "save " + pw + " 12",
          "unlock " + pw}},
        {WalletAddBLoC::Kind::create,
         {"check " + pw, "add " + pw + " 12", "connect 0:mine " + pw + " key", "tokens 0:mine", "save " + pw + " 12",
          "unlock " + pw}},
    };
    for (const Case &c : cases) {
        Flow flow(c.kind);
        flow.send(SubmitSeed{seed});
        flow.send(SubmitPassword{seed, password});
        EXPECT_EQ(flow.repository->calls, c.calls);
        // The same list for both kinds, because adding tokens has no state of its own. "password"
        // is the answer to SubmitSeed, which calls nothing in the repository.
        EXPECT_EQ(flow.names(), (QStringList{"password", "processCheckPassword", "processAddAccount",
                                             "processConnectWallet", "processSetCredentials", "success"}));
        // The password and the phrase travel inside several states, so the printed form of each
        // one seen is searched for them.
        for (const QString &state : flow.states)
            EXPECT_FALSE(state.contains(password) || state.contains("abandon")) << state.toStdString();
    }
}

TEST(WalletAddBLoCTest, ARefusedPasswordStaysOnThePasswordPage)
{
    struct Case {
        std::exception_ptr failure;
        // Expected to be true for the exceeded limit alone; another typed error and a plain
        // exception both count as an ordinary wrong password.
        bool limit;
    };
    const Case cases[] = {
        {typed(WalletAddExceptionType::passwordCheckLimitExceeded), true},
        {typed(WalletAddExceptionType::unknown), false},
        {std::make_exception_ptr(std::runtime_error("M_FORBIDDEN")), false},
    };
    for (const Case &c : cases) {
        Flow flow;
        flow.repository->checkFailure = c.failure;
        flow.send(SubmitPassword{seed, password});
        // The state still holds the phrase, so the user can try another password without entering
        // the words again.
        EXPECT_EQ(flow.bloc.state(), State(InvalidPassword{seed, c.limit, QString()}));
        EXPECT_EQ(flow.repository->calls, QStringList{"check " + password});
    }
}

TEST(WalletAddBLoCTest, TheBiometryOfferAndTheMultiWalletNoticeComeBeforeTheirSteps)
{
    Flow flow;
    // Available but not yet enabled is the combination that brings the offer. face ends up as the
    // last field of the Biometry state.
    flow.repository->available = true;
    flow.repository->face = true;
    flow.repository->others = {{"Other", "0:other", "other", true}};
    flow.send(SubmitPassword{seed, password});
    EXPECT_EQ(flow.bloc.state(), State(Biometry{seed, password, true}));
    // Just the password check has run: the flow waits for the user's decision before it adds the
    // account.
    EXPECT_EQ(flow.repository->calls.size(), 1);

    flow.send(EnableBiometry{seed, password, true});
    EXPECT_EQ(flow.repository->calls.mid(1, 2), (QStringList{"enableBiometry", "add " + password + " 12"}));
    // An assertion, because std::get below would throw on another state.
    ASSERT_TRUE(std::holds_alternative<MultiWalletNotification>(flow.bloc.state())) << flow.bloc.stateText().toStdString();
    const auto notice = std::get<MultiWalletNotification>(flow.bloc.state());
    EXPECT_EQ(notice.otherAccounts.size(), 1);
    // While the notice is open, the backup has not been written; it waits for ContinueMultiWallet.
    EXPECT_TRUE(flow.repository->calls.filter("save").isEmpty());

    // The flow resumes with the phrase and password that the notice carried, so losing either
    // field in that state would break the last two steps.
    flow.send(ContinueMultiWallet{notice.phrase, notice.password});
    EXPECT_EQ(flow.repository->calls.mid(flow.repository->calls.size() - 2),
              (QStringList{"save " + password + " 12", "unlock " + password}));
    EXPECT_EQ(flow.bloc.state(), State(Success{}));

    // Biometry already on, or declined: no offer, nothing switched on.
    Flow declined;
    declined.repository->available = true;
    declined.send(SubmitPassword{seed, password});
    // The last field is the user's choice. With false the flow goes on without enableBiometry, and
    // as there are no other accounts, it runs to Success without the notice.
    declined.send(EnableBiometry{seed, password, false});
    EXPECT_FALSE(declined.repository->calls.contains("enableBiometry"));
    EXPECT_EQ(declined.bloc.state(), State(Success{}));
}

TEST(WalletAddBLoCTest, AFailedStepEndsOnItsErrorAndStopsTheFlow)
{
    // The exception is made with "The wallet type walletV3" alone, yet the whole sentence is
    // expected, so the rest comes from the core's exception and must reach the user unchanged.
    const QString notCarried = QStringLiteral("The wallet type walletV3 is not supported by this wallet core");
    struct Case {
        const char *what;
        std::function<void(ScriptedRepository &)> arrange;
        Error error;
        QString text;
        const char *lastCall;
    };
    // The cases follow the flow from add to unlock. Typed errors keep their type, the core's
    // NotSupported becomes notSupported with its text, and a plain exception becomes unknown
    // without its own words: "boom" must not be shown.
    const Case cases[] = {
        {"add", [](auto &r) { r.addFailure = typed(WalletAddExceptionType::invalidSeed); },
         Error{WalletAddExceptionType::invalidSeed, {}}, "invalidSeed", "add"},
        // The network is away: its name reaches the error, nothing after
        // the add runs.
        {"unreachable network",
         [](auto &r) {
             r.addFailure = std::make_exception_ptr(
                 WalletAddException(WalletAddExceptionType::networkUnreachable, QStringLiteral("Everscale")));
         },
         Error{WalletAddExceptionType::networkUnreachable, QStringLiteral("Everscale")}, "Everscale can't be reached",
         "add"},
        // The key went in, but the network's default wallet type has no
        // code: the core's words name it, and nothing after the add runs.
        {"no code for the wallet type",
         [](auto &r) { r.addFailure = std::make_exception_ptr(walletcore::NotSupported("The wallet type walletV3")); },
         Error{WalletAddExceptionType::notSupported, notCarried}, notCarried, "add"},
        {"bind", [](auto &r) { r.connectFailure = typed(WalletAddExceptionType::walletNotConnected); },
         Error{WalletAddExceptionType::walletNotConnected, {}}, "Something went wrong. Please try again later.",
         "connect"},
        {"backup", [](auto &r) { r.saveFailure = typed(WalletAddExceptionType::matrixCredentialsNotSet); },
         Error{WalletAddExceptionType::matrixCredentialsNotSet, {}}, "Matrix credentials not saved", "save"},
        {"unlock", [](auto &r) { r.unlockFailure = std::make_exception_ptr(std::runtime_error("boom")); },
         Error{WalletAddExceptionType::unknown, {}}, "Unknown error", "unlock"},
    };
    for (const Case &c : cases) {
        Flow flow;
        c.arrange(*flow.repository);
        // Biometry is not available in these cases, so a single event carries the flow from the
        // check to the failing step.
        flow.send(SubmitPassword{seed, password});
        EXPECT_EQ(flow.bloc.state(), State(c.error)) << c.what << ": " << flow.bloc.stateText().toStdString();
        // Compared by its beginning, since the entries also carry arguments. Being the last entry
        // proves that no later step was called.
        EXPECT_TRUE(flow.repository->calls.back().startsWith(c.lastCall)) << c.what;
        EXPECT_EQ(errorText(c.error), c.text) << c.what;
    }
    // Checked on its own because the flow does not end on this error: an exceeded limit stays on
    // the password page as InvalidPassword.
    EXPECT_EQ(errorText(Error{WalletAddExceptionType::passwordCheckLimitExceeded, {}}),
              "Too many requests. Try again later");
}

TEST(WalletAddBLoCTest, ASecondSubmitWhileTheCheckRunsIsIgnored)
{
    Flow flow;
    flow.repository->slowCheck = true;
    // Uses add and not send, which would wait for the first submit to finish and leave nothing for
    // the second one to overlap with.
    flow.bloc.add(SubmitPassword{seed, password});
    flow.bloc.add(SubmitPassword{seed, password});
    QElapsedTimer timer;
    timer.start();
    // The slow check waits on a timer, so the event loop has to be turned by hand until the flow
    // is done. The limit of 10 seconds keeps a stuck flow from hanging the test; the state check
    // below then reports it.
    while (!std::holds_alternative<Success>(flow.bloc.state()) && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(flow.bloc.state(), State(Success{}));
    // One check and one add for two submits: the second was dropped, not queued to run after the
    // first.
    EXPECT_EQ(flow.repository->calls.filter("check").size(), 1);
    EXPECT_EQ(flow.repository->calls.filter("add").size(), 1);
}
