// The registration state machine over a scripted repository: which state
// each outcome of the server's stages leads to, what is passed on as
// unexpected, and that no printed form ever holds the password.

#include "SignupPasswordBLoC.h"

#include "QtGTestPrinters.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace quelt;

namespace {

// The leak test below searches for this text as a literal of its own, so the two have to be
// changed together.
const QString kPassword = QStringLiteral("s3cret-Pa55");

// Builds a 401 answer with a single flow that holds all the given stages. Empty arguments leave
// their key out of the body instead of writing an empty value, so passing QString() as session
// gives an answer without any session.
SignupAuthData authData(QStringList stages, QStringList completed = {}, QString session = QStringLiteral("S1"),
                        QString errcode = {})
{
    QJsonObject body{{"flows", QJsonArray{QJsonObject{{"stages", QJsonArray::fromStringList(stages)}}}},
                     {"params", QJsonObject{}}};
    if (!session.isEmpty())
        body.insert("session", session);
    if (!completed.isEmpty())
        body.insert("completed", QJsonArray::fromStringList(completed));
    if (!errcode.isEmpty()) {
        body.insert("errcode", errcode);
        body.insert("error", "refused");
    }
    return SignupAuthData(401, body);
}

// Each call takes the next scripted outcome: a user id or a failure.
class ScriptedRepository final : public ISignupPasswordRepository {
public:
    using Outcome = std::function<QString()>;
    // Taken from the front, one per call, so a test has to queue them in the order in which the
    // bloc makes its calls.
    std::deque<Outcome> outcomes;
    // The log that tests compare to prove which calls were made and in what order. submitEmail and
    // submitTerms take an outcome but leave no entry here.
    QStringList calls;
    // What authenticationFlows() answers, apart from the outcome queue; nullopt stands for a
    // server that accepted without sending stages.
    std::optional<SignupAuthData> flows = authData({"m.login.dummy"});

    static Outcome user(QString id) { return [id] { return id; }; }
    // Keeps the failure's own type E, so the throw reaches catch clauses for exactly that
    // exception class. The explicit QString return type is needed because a lambda that only
    // throws would otherwise deduce void and not fit Outcome.
    template <typename E>
    static Outcome fail(E failure)
    {
        return [failure]() -> QString { throw failure; };
    }

    // Takes an outcome only when one is queued, and only for its possible failure: a user id it
    // returns is dropped, and the answer comes from flows.
    QCoro::Task<std::optional<SignupAuthData>> authenticationFlows() override
    {
        calls << "authenticationFlows";
        if (!outcomes.empty())
            next();
        co_return flows;
    }
    QCoro::Task<QString> registration(SignupAuthData, std::optional<matrix::DiscoveryInformation>,
                                      std::optional<QString> email, QString password, std::optional<bool>,
                                      QString username) override
    {
        calls << QStringLiteral("registration(%1, %2, %3)").arg(username, email.value_or("-"), password);
        co_return next();
    }
    QCoro::Task<QString> checkEmailConfirmed(SignupAuthData, SignupPasswordEmailCredentials credentials, QString,
                                             QString) override
    {
        calls << "checkEmailConfirmed(" + credentials.email + ")";
        co_return next();
    }
    QCoro::Task<QString> submitRecaptcha(SignupAuthData, QString response, std::optional<matrix::DiscoveryInformation>,
                                         std::optional<QString>, QString, std::optional<bool>, QString) override
    {
        calls << "submitRecaptcha(" + response + ")";
        co_return next();
    }
    QCoro::Task<QString> submitEmail(QString, QString, QString, QString, QString, std::optional<QString>) override
    {
        co_return next();
    }
    QCoro::Task<QString> submitTerms(QString, QString, QString) override { co_return next(); }
    // The calls without a result still use up one outcome each. A script that wants a later call
    // to fail has to put a success in front for every call before it.
    QCoro::Task<> setAccountDetails(std::optional<QString> name, std::optional<Photo> avatar) override
    {
        calls << QStringLiteral("setAccountDetails(%1, %2)").arg(name.value_or("-"), avatar ? avatar->name : "-");
        next();
        co_return;
    }
    QCoro::Task<> createRecoveryKey(QString) override
    {
        calls << "createRecoveryKey";
        next();
        co_return;
    }
    QCoro::Task<> completeRegistration() override
    {
        calls << "completeRegistration";
        next();
        co_return;
    }

private:
    // An empty queue means success with a fixed user id, so tests script only the steps they care
    // about. The outcome is copied and popped before it runs; a throwing one is therefore used up,
    // and a retry gets the next entry instead of the same failure.
    QString next()
    {
        if (outcomes.empty())
            return QStringLiteral("@ok:example.org");
        Outcome outcome = outcomes.front();
        outcomes.pop_front();
        return outcome();
    }
};

// Holds a bloc over the scripted repository and records two things beside it: the text of each
// state it announces and each failure it passes on as unexpected.
class SignupPasswordBLoCTest : public ::testing::Test {
protected:
    // Runs before each test and is also called by the table tests before each row, so it has to
    // reset everything a previous row left behind. It replaces both repository and bloc, which
    // means outcomes must be queued after it, not before.
    void SetUp() override
    {
        states.clear();
        uncaught.clear();
        repository = std::make_shared<ScriptedRepository>();
        bloc = std::make_unique<SignupPasswordBLoC>(repository);
        bloc->setUncaughtErrorHandler([this](std::exception_ptr e) { uncaught.push_back(e); });
        // Records changes only; the state the bloc is created in never appears in the list, so
        // states.first() is the first state after an event.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states << bloc->stateText(); });
    }

    // The scripted repository never waits for anything, so the tests count on one pass of the
    // event loop to bring the bloc to its final state for this event.
    void run(SignupPasswordEvent event)
    {
        bloc->add(std::move(event));
        QCoreApplication::processEvents();
    }

    // On a different state this records a failure and returns an empty S, so the test goes on
    // without touching a null pointer. The reference points into the bloc's current state; read it
    // before the next run(), which may replace that state.
    template <typename S>
    const S &stateAs() const
    {
        static const S none{};
        const S *state = std::get_if<S>(&bloc->state());
        EXPECT_TRUE(state) << bloc->stateText().toStdString();
        return state ? *state : none;
    }

    // The stages given here, with none completed, differ from the auth data in the scripted
    // failures. That lets a test tell whether a resulting state took its data from the event or
    // from the server.
    SignupPasswordSubmitPasswordEvent submit(std::optional<QString> email = std::nullopt) const
    {
        return {"dora", kPassword, authData({"m.login.email.identity", "m.login.terms"}), email, true, std::nullopt};
    }

    std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
    std::unique_ptr<SignupPasswordBLoC> bloc;
    QStringList states;
    std::vector<std::exception_ptr> uncaught;
};

// Covers the very first call: without a session there is nothing to continue the registration
// with, so only an answer that carries one opens the password page.
TEST_F(SignupPasswordBLoCTest, StartingNeedsASessionFromTheServer)
{
    struct Case {
        const char *what;
        std::optional<SignupAuthData> flows;
        const char *state;
    };
    // No data and no session end in the same error text, yet neither is passed on as unexpected.
    // The expected password state also shows that the printed form names neither the password nor
    // the session.
    const Case cases[] = {
        {"accepted without data", std::nullopt, "SignupPasswordState.initError(error: Unknown error)"},
        {"no session", authData({"m.login.dummy"}, {}, QString()),
         "SignupPasswordState.initError(error: Unknown error)"},
        {"a session", authData({"m.login.dummy"}),
         "SignupPasswordState.password(authData: AuthData(401, stages: [m.login.dummy], completed: []), username: , "
         "email: null, termsChecked: null, discoveryInformation: null)"},
    };
    for (const Case &c : cases) {
        SetUp();
        repository->flows = c.flows;
        run(SignupPasswordInitializeEvent{});
        EXPECT_EQ(bloc->stateText(), QString::fromLatin1(c.state)) << c.what;
        EXPECT_EQ(repository->calls, QStringList{"authenticationFlows"}) << c.what << ": no call beyond the first";
        EXPECT_TRUE(uncaught.empty()) << c.what;
        repository->calls.clear();
    }

    SetUp();
    // With an outcome queued, authenticationFlows() throws before it reaches flows. Unlike the two
    // refusals above, this failure both shows in the state and goes to the uncaught handler.
    repository->outcomes.push_back(ScriptedRepository::fail(std::runtime_error("unreachable")));
    run(SignupPasswordInitializeEvent{});
    EXPECT_EQ(bloc->stateText(), "SignupPasswordState.initError(error: unreachable)");
    EXPECT_EQ(uncaught.size(), 1u) << "an unexpected failure is passed on";
}

// Submits the same event once per row and changes only how registration() ends. Each row names the
// state expected and whether the failure also goes to the uncaught handler.
TEST_F(SignupPasswordBLoCTest, EachOutcomeOfThePasswordPageLeadsToItsState)
{
    const SignupPasswordEmailCredentials creds{"d@example.org", "sid1", "secret1"};
    // Has m.login.terms completed, which the submitted event has not, so finding it in a state
    // proves that the exception's data was taken over.
    const SignupAuthData waitingAuth = authData({"m.login.email.identity", "m.login.terms"}, {"m.login.terms"});
    // Another session and an error code set this answer apart from both the event's data and
    // waitingAuth.
    const SignupAuthData serverAnswer = authData({"m.login.dummy"}, {}, "S2", "M_FORBIDDEN");
    struct Case {
        const char *what;
        ScriptedRepository::Outcome outcome;
        // A predicate instead of a printed text, because the password and the credentials' secret
        // have to be compared and the printed forms leave them out.
        std::function<bool(const SignupPasswordState &)> expected;
        bool passedOn;
    };
    // Three outcomes end in the password error page with the server's or the exception's data, or
    // the event's own. Outcomes that belong to the normal course, such as terms, e-mail, captcha
    // and a server refusal, are not passed on; a taken name and a general failure are, although
    // the user sees the error page as well.
    const Case cases[] = {
        {"registered", ScriptedRepository::user("@dora:example.org"),
         [](const auto &s) {
             const auto *d = std::get_if<SignupPasswordAccountDetails>(&s);
             return d && d->userId == "@dora:example.org" && d->username == "dora" && d->password == kPassword;
         },
         false},
        {"terms", ScriptedRepository::fail(SignupPasswordTermsException(waitingAuth)),
         [&](const auto &s) {
             const auto *e = std::get_if<SignupPasswordPasswordError>(&s);
             return e && sameAuthData(e->authData, waitingAuth) && e->email == "d@example.org";
         },
         false},
        {"waiting for the e-mail", ScriptedRepository::fail(SignupPasswordWaitingEmailConfirmException(creds, waitingAuth)),
         [&](const auto &s) {
             const auto *c = std::get_if<SignupPasswordConfirmEmail>(&s);
             return c && c->emailCredentials == creds && sameAuthData(c->authData, waitingAuth)
                 && c->termsChecked == true;
         },
         false},
        {"a captcha", ScriptedRepository::fail(SignupPasswordRecaptchaException(waitingAuth)),
         [&](const auto &s) {
             const auto *r = std::get_if<SignupPasswordRecaptcha>(&s);
             return r && sameAuthData(r->authData, waitingAuth) && !r->recaptchaToken;
         },
         false},
        {"a Matrix error replaces the auth data", ScriptedRepository::fail(serverAnswer),
         [&](const auto &s) {
             const auto *e = std::get_if<SignupPasswordPasswordError>(&s);
             return e && sameAuthData(e->authData, serverAnswer);
         },
         false},
        {"a taken name keeps the event's auth data", ScriptedRepository::fail(SignupPasswordUsernameTakenException()),
         [](const auto &s) {
             const auto *e = std::get_if<SignupPasswordPasswordError>(&s);
             return e && e->authData.stages() == QStringList({"m.login.email.identity", "m.login.terms"})
                 && e->authData.completed().isEmpty();
         },
         true},
        {"a general failure", ScriptedRepository::fail(SignupPasswordException(std::make_exception_ptr(std::runtime_error("x")))),
         [](const auto &s) { return std::holds_alternative<SignupPasswordPasswordError>(s); }, true},
    };
    for (const Case &c : cases) {
        SetUp();
        repository->outcomes.push_back(c.outcome);
        run(submit("d@example.org"));
        // The progress state has to come first whatever the outcome, since the request is sent
        // only after the event is accepted.
        EXPECT_TRUE(states.first().startsWith("SignupPasswordState.passwordProcess(")) << c.what;
        EXPECT_TRUE(c.expected(bloc->state())) << c.what << ": " << bloc->stateText().toStdString();
        EXPECT_EQ(uncaught.size(), c.passedOn ? 1u : 0u) << c.what;
    }
}

// Runs four steps on one bloc without a reset, so each event meets the state the step before it
// left: still waiting, back to the password page, on to the captcha, and at last registered.
TEST_F(SignupPasswordBLoCTest, TheConfirmationPageWaitsGoesBackOrMovesOn)
{
    const SignupPasswordEmailCredentials creds{"d@example.org", "sid1", "secret1"};
    const SignupAuthData waitingAuth = authData({"m.login.email.identity"});
    // Passed to run() by value, so the same event can be sent three times.
    const SignupPasswordSubmitConfirmEmailEvent next{"dora", kPassword, creds, waitingAuth, true, std::nullopt};

    repository->outcomes.push_back(ScriptedRepository::fail(SignupPasswordWaitingEmailConfirmException(creds, waitingAuth)));
    run(next);
    // Exactly two states: the progress state and the error that says the address is still
    // unconfirmed. A third would mean an extra state on the way.
    EXPECT_EQ(states.size(), 2);
    EXPECT_TRUE(states.first().startsWith("SignupPasswordState.confirmEmailProcess("));
    const auto &notYet = stateAs<SignupPasswordConfirmEmailError>();
    // An exception_ptr shows its type only when rethrown. The test for null has to stand first,
    // because rethrowing an empty pointer is undefined.
    EXPECT_TRUE(notYet.error && [&] {
        try {
            std::rethrow_exception(notYet.error);
        } catch (const SignupPasswordWaitingEmailConfirmException &) {
            return true;
        } catch (...) {
            return false;
        }
    }());

    // Going back fills the form again from the event, password included, so nothing has to be
    // typed twice.
    run(SignupPasswordBackToPasswordEvent{"dora", kPassword, waitingAuth, creds.email, true});
    const auto &back = stateAs<SignupPasswordPassword>();
    EXPECT_EQ(back.username, "dora");
    EXPECT_EQ(back.password, kPassword);
    EXPECT_EQ(back.email, creds.email);
    EXPECT_EQ(back.termsChecked, true);

    repository->outcomes.push_back(ScriptedRepository::fail(SignupPasswordRecaptchaException(waitingAuth)));
    run(next);
    // The confirm event has no address field of its own; the one on the captcha page can only come
    // from the credentials.
    EXPECT_EQ(stateAs<SignupPasswordRecaptcha>().email, creds.email) << "the captcha page gets the credentials' address";

    repository->outcomes.push_back(ScriptedRepository::user("@dora:example.org"));
    run(next);
    EXPECT_EQ(stateAs<SignupPasswordAccountDetails>().userId, "@dora:example.org");
    // Covers all steps together: waiting for the e-mail and being asked for a captcha are normal
    // answers, not unexpected failures.
    EXPECT_TRUE(uncaught.empty());
}

// Answers a captcha and checks that submitRecaptcha() maps its outcomes to pages as the password
// submission does, with an error page of its own.
TEST_F(SignupPasswordBLoCTest, TheCaptchaResponseEndsLikeThePasswordPage)
{
    const SignupAuthData captchaAuth = authData({"m.login.recaptcha"});
    const SignupPasswordSubmitRecaptchaEvent answer{"dora", kPassword, captchaAuth, std::nullopt, true, "token-1",
                                                    std::nullopt};
    struct Case {
        const char *what;
        ScriptedRepository::Outcome outcome;
        const char *stateStart;
    };
    // Both captcha rows throw the same exception class with the same stage; the error code in its
    // data decides. With M_UNAUTHORIZED the response was refused and the error page follows,
    // without a code the plain captcha page is shown again. A failure with a null cause also has
    // to end in the error page.
    const Case cases[] = {
        {"accepted", ScriptedRepository::user("@dora:example.org"), "SignupPasswordState.accountDetails("},
        {"refused by the server",
         ScriptedRepository::fail(SignupPasswordRecaptchaException(authData({"m.login.recaptcha"}, {}, "S1", "M_UNAUTHORIZED"))),
         "SignupPasswordState.recaptchaError("},
        {"asked again", ScriptedRepository::fail(SignupPasswordRecaptchaException(captchaAuth)),
         "SignupPasswordState.recaptcha("},
        {"e-mail still waits",
         ScriptedRepository::fail(SignupPasswordWaitingEmailConfirmException({"d@example.org", "s", "c"}, captchaAuth)),
         "SignupPasswordState.confirmEmail("},
        {"unreachable", ScriptedRepository::fail(SignupPasswordException(nullptr)), "SignupPasswordState.recaptchaError("},
    };
    for (const Case &c : cases) {
        SetUp();
        repository->outcomes.push_back(c.outcome);
        run(answer);
        // The progress state keeps the token but prints it as ***, so a reader of the text sees
        // that one was sent and not what it was.
        EXPECT_TRUE(states.first().contains("recaptchaToken: ***")) << c.what << ": submitting shows progress";
        EXPECT_TRUE(bloc->stateText().startsWith(c.stateStart)) << c.what << ": " << bloc->stateText().toStdString();
        // One call per answer: the bloc must not repeat a response by itself after a failure.
        EXPECT_EQ(repository->calls, QStringList{"submitRecaptcha(token-1)"}) << c.what;
    }
    // Uses the bloc of the last row, which stands on the captcha error page, and shows that
    // reloading leads from there to the plain page.
    run(SignupPasswordReloadRecaptchaEvent{"dora", kPassword, captchaAuth, std::nullopt, true});
    EXPECT_TRUE(bloc->stateText().startsWith("SignupPasswordState.recaptcha(")) << bloc->stateText().toStdString();
}

// Follows the account from a failed avatar upload through skipping the page to the hand-over, then
// repeats the skip with a hand-over that fails once.
TEST_F(SignupPasswordBLoCTest, AccountDetailsEndInTheSignedInScopeEvenWhenSkippedAfterAFailure)
{
    Photo photo;
    photo.name = "me.png";
    repository->outcomes.push_back(ScriptedRepository::fail(
        SignupPasswordAccountDetailsAvatarException(std::make_exception_ptr(std::runtime_error("upload")))));
    run(SignupPasswordSubmitAccountDetailsEvent{"dora", kPassword, "@dora:example.org", "Dora", photo});
    // The name typed stays in the error state, so the page can offer it again.
    const auto &error = stateAs<SignupPasswordAccountDetailsError>();
    EXPECT_EQ(error.displayName, "Dora");
    // Nothing else was called, so a failed upload stops before the recovery key and the
    // completion.
    EXPECT_EQ(repository->calls, QStringList{"setAccountDetails(Dora, me.png)"});
    EXPECT_EQ(uncaught.size(), 1u);

    repository->calls.clear();
    run(SignupPasswordSkipAccountDetailsEvent{"dora", kPassword, "@dora:example.org"});
    // The key has to be created before completeRegistration() hands the account over. Skipping
    // does not call setAccountDetails() again.
    EXPECT_EQ(repository->calls, QStringList({"createRecoveryKey", "completeRegistration"}));

    // A failing hand-over is tried once more, and the failure passed on.
    repository->calls.clear();
    // Drops the failure of the avatar upload, so the count below covers the hand-over alone.
    uncaught.clear();
    // One outcome per call: the first lets createRecoveryKey() succeed, the second fails
    // completeRegistration(), the third lets its retry succeed. These calls drop the user id, so
    // its text does not matter.
    repository->outcomes.push_back(ScriptedRepository::user(""));
    repository->outcomes.push_back(ScriptedRepository::fail(std::runtime_error("first")));
    repository->outcomes.push_back(ScriptedRepository::user(""));
    run(SignupPasswordSkipAccountDetailsEvent{"dora", kPassword, "@dora:example.org"});
    EXPECT_EQ(repository->calls, QStringList({"createRecoveryKey", "completeRegistration", "completeRegistration"}));
    ASSERT_EQ(uncaught.size(), 1u);
    // The failure is reported although the retry succeeded.
    EXPECT_EQ(describeFailure(uncaught.front()), "first");
}

// Members that carry the same entries still print their fields in their
// own order: the password page's members name the auth data first.
TEST_F(SignupPasswordBLoCTest, EachMemberPrintsItsFieldsInItsOwnOrder)
{
    const SignupAuthData auth = authData({"m.login.terms"});
    const QString authText = "authData: AuthData(401, stages: [m.login.terms], completed: [])";
    // Fills whichever of these fields a member has. The lambda is generic, so a requires test on a
    // missing field is false and its branch is discarded instead of failing to compile. Fields not
    // named here, such as discoveryInformation, avatar and recaptchaToken, keep their defaults and
    // print as null.
    const auto fill = [&](auto member) {
        member.username = "dora";
        member.password = kPassword;
        if constexpr (requires { member.authData; })
            member.authData = auth;
        if constexpr (requires { member.email; })
            member.email = "d@example.org";
        if constexpr (requires { member.termsChecked; })
            member.termsChecked = true;
        if constexpr (requires { member.emailCredentials; })
            member.emailCredentials = {"d@example.org", "sid1", "secret1"};
        if constexpr (requires { member.userId; })
            member.userId = "@dora:x";
        if constexpr (requires { member.displayName; })
            member.displayName = "Dora";
        if constexpr (requires { member.error; })
            member.error = std::make_exception_ptr(std::runtime_error("refused"));
        return member;
    };
    // The same three entries in two orders: some members print the user name first, others the
    // auth data. The password is set in every member and appears in none of these texts.
    const QString entries = "username: dora, " + authText + ", email: d@example.org, termsChecked: true";
    const QString authFirst = authText + ", username: dora, email: d@example.org, termsChecked: true";
    // The credentials print their address and sid but not the secret that was set with them.
    const QString confirm = "username: dora, emailCredentials: SignupPasswordEmailCredentials(email: d@example.org, "
                            "sid: sid1), " + authText + ", termsChecked: true";
    const QString details = "username: dora, userId: @dora:x, displayName: Dora, avatar: null";
    struct Case {
        QString printed;
        QString expected;
    };
    // Members are wrapped in their union before printing, since unionText() writes the union's
    // name and the member's name in front. An error prints as the message of the exception it
    // holds, here "refused".
    const Case cases[] = {
        {unionText(SignupPasswordEvent(fill(SignupPasswordSubmitPasswordEvent{}))),
         "SignupPasswordEvent.submitPassword(" + entries + ", discoveryInformation: null)"},
        {unionText(SignupPasswordEvent(fill(SignupPasswordBackToPasswordEvent{}))),
         "SignupPasswordEvent.backToPassword(" + authFirst + ")"},
        {unionText(SignupPasswordEvent(fill(SignupPasswordSubmitConfirmEmailEvent{}))),
         "SignupPasswordEvent.submitConfirmEmail(" + confirm + ", discoveryInformation: null)"},
        {unionText(SignupPasswordEvent(fill(SignupPasswordReloadRecaptchaEvent{}))),
         "SignupPasswordEvent.reloadRecaptcha(" + entries + ")"},
        {unionText(SignupPasswordEvent(fill(SignupPasswordSubmitAccountDetailsEvent{}))),
         "SignupPasswordEvent.submitAccountDetails(" + details + ")"},
        {unionText(SignupPasswordState(fill(SignupPasswordPassword{}))),
         "SignupPasswordState.password(" + authFirst + ", discoveryInformation: null)"},
        {unionText(SignupPasswordState(fill(SignupPasswordPasswordProcess{}))),
         "SignupPasswordState.passwordProcess(" + entries + ")"},
        {unionText(SignupPasswordState(fill(SignupPasswordPasswordError{}))),
         "SignupPasswordState.passwordError(" + authFirst + ", error: refused)"},
        {unionText(SignupPasswordState(fill(SignupPasswordConfirmEmailError{}))),
         "SignupPasswordState.confirmEmailError(" + confirm + ", error: refused)"},
        {unionText(SignupPasswordState(fill(SignupPasswordRecaptcha{}))),
         "SignupPasswordState.recaptcha(" + entries + ", recaptchaToken: null)"},
        {unionText(SignupPasswordState(fill(SignupPasswordRecaptchaError{}))),
         "SignupPasswordState.recaptchaError(" + entries + ", error: refused)"},
        {unionText(SignupPasswordState(fill(SignupPasswordAccountDetailsError{}))),
         "SignupPasswordState.accountDetailsError(" + details + ", error: refused)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

// Prints events and states that carry recognisable secrets and searches the texts for them, then
// checks that wiping clears the password and closes the bloc.
TEST_F(SignupPasswordBLoCTest, ThePasswordIsNeverPrintedAndIsWipedAtTheEnd)
{
    const SignupPasswordEmailCredentials creds{"d@example.org", "sid1", "client-secret-value"};
    const SignupAuthData auth = authData({"m.login.email.identity"});
    // The submit-password event has to stay first, because the last part of the test takes it from
    // the front by type and std::get throws on any other member.
    const std::vector<SignupPasswordEvent> events = {
        SignupPasswordSubmitPasswordEvent{"dora", kPassword, auth, "d@example.org", true, std::nullopt},
        SignupPasswordSubmitConfirmEmailEvent{"dora", kPassword, creds, auth, true, std::nullopt},
        SignupPasswordSubmitAccountDetailsEvent{"dora", kPassword, "@dora:x", "Dora", std::nullopt},
        SignupPasswordSkipAccountDetailsEvent{"dora", kPassword, "@dora:x"},
        SignupPasswordBackToPasswordEvent{"dora", kPassword, auth, "d@example.org", true},
        SignupPasswordSubmitRecaptchaEvent{"dora", kPassword, auth, std::nullopt, true, "captcha-proof", std::nullopt},
        SignupPasswordReloadRecaptchaEvent{"dora", kPassword, auth, std::nullopt, true},
    };
    // Lists members with a null error too, so printing has to cope with an empty exception_ptr.
    const std::vector<SignupPasswordState> all = {
        SignupPasswordPassword{"dora", kPassword, auth, "d@example.org", true, std::nullopt},
        SignupPasswordPasswordProcess{"dora", kPassword, auth, std::nullopt, true},
        SignupPasswordPasswordError{"dora", kPassword, auth, std::nullopt, true, nullptr},
        SignupPasswordConfirmEmail{"dora", kPassword, creds, auth, true},
        SignupPasswordConfirmEmailProcess{"dora", kPassword, creds, auth, true},
        SignupPasswordConfirmEmailError{"dora", kPassword, creds, auth, true, nullptr},
        SignupPasswordRecaptcha{"dora", kPassword, auth, std::nullopt, true, "captcha-proof"},
        SignupPasswordRecaptchaError{"dora", kPassword, auth, std::nullopt, true, nullptr},
        SignupPasswordAccountDetails{"dora", kPassword, "@dora:x", "Dora", std::nullopt},
        SignupPasswordAccountDetailsProcess{"dora", kPassword, "@dora:x", "Dora", std::nullopt},
        SignupPasswordAccountDetailsError{"dora", kPassword, "@dora:x", "Dora", std::nullopt, nullptr},
    };
    QStringList printed;
    for (const auto &event : events)
        printed << unionText(event);
    for (const auto &state : all)
        printed << unionText(state);
    for (const QString &text : printed) {
        // Proves that the fields really were printed; an empty text would pass the search for
        // secrets without showing anything.
        EXPECT_TRUE(text.contains("dora")) << text.toStdString();
        // Besides the password these are the client secret of the e-mail credentials and the
        // captcha response, each worded so that it cannot turn up by chance.
        for (const char *secret : {"s3cret-Pa55", "client-secret-value", "captcha-proof"})
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }

    // Every handler ran with the same password; once wiped, the state holds none.
    repository->outcomes.push_back(ScriptedRepository::user("@dora:x"));
    run(std::get<SignupPasswordSubmitPasswordEvent>(events.front()));
    // Without this check the one after wipe() would also pass if the password had never reached
    // the state.
    ASSERT_EQ(stateAs<SignupPasswordAccountDetails>().password, kPassword);
    bloc->wipe();
    // wipe() leaves the bloc on the same page and clears the password within it, so the state can
    // still be read afterwards.
    EXPECT_TRUE(stateAs<SignupPasswordAccountDetails>().password.isEmpty());
    EXPECT_TRUE(bloc->isClosed());
    run(SignupPasswordSkipAccountDetailsEvent{"dora", kPassword, "@dora:x"});
    // The log still holds the earlier registration, so the test looks for the absence of the
    // skip's first call instead of an empty list.
    EXPECT_FALSE(repository->calls.contains("createRecoveryKey")) << "a closed component takes no events";
}

} // namespace
