// The password change's steps over a fake server side: which state follows
// which event and outcome, what the new-password page shows for its
// fields, and that no printed form carries a password; the wallet's steps
// after a change over fakes of the wallet.

#include "ChangePasswordBLoC.h"
#include "ChangePasswordRepository.h"
#include "ChangePasswordViewModel.h"
#include "MatrixException.h"

#include "Await.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace quelt;
using namespace quelt::profile;

namespace {

// Answers each call at once with the outcome set for it; remembers calls.
class FakeChangePasswordRepository final : public IChangePasswordRepository {
public:
    // Stays in force until it is reset, so each check after it is set fails the same way. The
    // failure of the change is set apart from it, which lets a test pass the check and fail only
    // the step after it.
    std::optional<matrix::MatrixException> checkFailure;
    std::optional<matrix::MatrixException> changeFailure;
    QStringList calls;

    QCoro::Task<> checkOldPassword(QString oldPassword) override
    {
        // Noted before the outcome is decided, so refused attempts appear in the list too.
        calls << QStringLiteral("check:") + oldPassword;
        if (checkFailure)
            throw *checkFailure;
        co_return;
    }
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword) override
    {
        // The new password comes first here, while the view model's submitNew takes the old one
        // first. The entry spells out the direction, as in "change:next one<-right", so swapped
        // arguments would show up.
        calls << QStringLiteral("change:") + newPassword + QStringLiteral("<-") + oldPassword;
        if (changeFailure)
            throw *changeFailure;
        co_return;
    }
};

// The refusal used for both steps. The code and text matter, because a test below expects them in
// the printed state as "M_FORBIDDEN: Invalid password".
matrix::MatrixException forbidden()
{
    return matrix::MatrixException(401, QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_FORBIDDEN")},
                                                    {QStringLiteral("error"), QStringLiteral("Invalid password")}});
}

ChangePasswordState stateOf(ChangePasswordViewModel &vm) { return vm.bloc().state(); }

} // namespace

// Runs each event from its start state and compares the whole chain of emitted states, not just
// the last one. The process state comes first in each submit, and a failed change stays on the
// new-password page while a failed check stays on the old one.
TEST(ChangePasswordBLoCTest, EventsAndOutcomesLeadToTheirStates)
{
    const QString secret = QStringLiteral("s3cr\"et pw");
    const QString fresh = QStringLiteral("n3w pw");
    struct Case {
        const char *name;
        std::function<void(ChangePasswordViewModel &)> before; // brings the component to its start state
        std::function<void(ChangePasswordViewModel &)> event;
        bool checkFails;
        bool changeFails;
        QStringList emitted;  // member names, in order
        QString page;
    };
    // Reaches the new-password page by a successful check, which works only while the fake has no
    // failure set.
    const auto toNew = [&](ChangePasswordViewModel &vm) { vm.submitOld(secret); };
    const QList<Case> cases{
        {"right old password", nullptr, [&](auto &vm) { vm.submitOld(secret); }, false, false,
         {"submitOldProcess", "inputNew"}, "new"},
        {"wrong old password", nullptr, [&](auto &vm) { vm.submitOld(secret); }, true, false,
         {"submitOldProcess", "submitOldError"}, "old"},
        {"empty old password is sent too", nullptr, [&](auto &vm) { vm.submitOld(QString()); }, true, false,
         {"submitOldProcess", "submitOldError"}, "old"},
        {"change succeeds", toNew, [&](auto &vm) { vm.submitNew(secret, fresh); }, false, false,
         {"submitNewProcess", "success"}, "success"},
        {"change fails", toNew, [&](auto &vm) { vm.submitNew(secret, fresh); }, false, true,
         {"submitNewProcess", "submitNewError"}, "new"},
        {"back to the old password", toNew, [&](auto &vm) { vm.backToInputOld(secret); }, false, false, {"inputOld"}, "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new repository and view model for each case, so no state, failure or recorded call
        // carries over.
        auto repository = std::make_shared<FakeChangePasswordRepository>();
        ChangePasswordViewModel vm(repository);
        EXPECT_EQ(vm.page(), "old");
        EXPECT_EQ(vm.stateText(), "ChangePasswordState.inputOld()");
        // Has to run before the failures are set, or the check inside it would be refused and the
        // case would start on the wrong page. It also runs before the signal is connected, so its
        // own states are not among the expected ones.
        if (c.before)
            c.before(vm);
        if (c.checkFails)
            repository->checkFailure = forbidden();
        if (c.changeFails)
            repository->changeFailure = forbidden();
        QStringList emitted;
        QStringList printed;
        // The fake answers at once, so both states of a submit pass within a single call. Reading
        // the state inside the handler catches the intermediate one, which would be gone by the
        // time the event returns.
        QObject::connect(&vm, &ChangePasswordViewModel::stateChanged, [&] {
            emitted << std::visit([](const auto &s) { return QString::fromLatin1(s.memberName); }, stateOf(vm));
            printed << vm.stateText();
        });
        QSignalSpy succeeded(&vm, &ChangePasswordViewModel::succeeded);
        c.event(vm);
        EXPECT_EQ(emitted, c.emitted);
        EXPECT_EQ(vm.page(), c.page);
        EXPECT_EQ(succeeded.size(), c.page == "success" ? 1 : 0);
        // Covers the intermediate states as well as the last, since any of them may end up in a
        // log.
        for (const QString &text : printed) {
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
            EXPECT_FALSE(text.contains(fresh)) << text.toStdString();
        }
    }
}

TEST(ChangePasswordBLoCTest, PagesKeepWhatWasTypedThroughErrorsAndTheCheckGoesBeforeTheChange)
{
    auto repository = std::make_shared<FakeChangePasswordRepository>();
    ChangePasswordViewModel vm(repository);
    repository->checkFailure = forbidden();
    vm.submitOld(QStringLiteral("typo"));
    EXPECT_TRUE(vm.failed());
    EXPECT_EQ(vm.oldPassword(), "typo");
    EXPECT_EQ(vm.stateText(), "ChangePasswordState.submitOldError(error: M_FORBIDDEN: Invalid password)");
    // The same wrong password is sent a second time: a repeat after an error is a new attempt, and
    // the recorded calls at the end show both.
    vm.submitOld(QStringLiteral("typo"));

    repository->checkFailure.reset();
    // The check now passes, and the new-password field starts out empty. From here the page's old
    // password is "right", and it survives the failed change and the way back.
    vm.submitOld(QStringLiteral("right"));
    ASSERT_EQ(vm.page(), "new");
    EXPECT_EQ(vm.newPassword(), QString());
    repository->changeFailure = forbidden();
    vm.submitNew(QStringLiteral("right"), QStringLiteral("next one"));
    EXPECT_EQ(vm.page(), "new");
    EXPECT_TRUE(vm.failed());
    EXPECT_EQ(vm.oldPassword(), "right");
    EXPECT_EQ(vm.newPassword(), "next one");
    vm.backToInputOld(vm.oldPassword());
    EXPECT_EQ(vm.page(), "old");
    EXPECT_EQ(vm.oldPassword(), "right");
    // A state equal to the current one is not emitted again.
    QSignalSpy changes(&vm, &ChangePasswordViewModel::stateChanged);
    vm.backToInputOld(QStringLiteral("right"));
    EXPECT_EQ(changes.size(), 0);
    // The whole exchange in order: two refused checks, one accepted, then the change. No change
    // goes out before a check has succeeded, and going back sends nothing.
    EXPECT_EQ(repository->calls, (QStringList{"check:typo", "check:typo", "check:right", "change:next one<-right"}));
}

TEST(ChangePasswordBLoCTest, TheNewPasswordPageMarksItsFieldsAndEnablesNext)
{
    const QString empty = QStringLiteral("Please fill all fields");
    const QString mismatch = QStringLiteral("Error, password does not match, please check again.");
    const QString failed = QStringLiteral("That didn't work");
    const std::optional<QString> none;
    // An empty text is not the same as no value: the field is marked as wrong but carries no
    // message of its own, because the message stands under the second field.
    const std::optional<QString> marked = QString();
    struct Case {
        const char *name;
        QString first, second;
        bool edited, processError, processing;
        NewPasswordChecks expected;
    };
    // Nothing is marked until the user has edited, hence the quiet first row. With "a" and
    // nothing, only the second field is at fault; with "a" and "b" both are marked and the second
    // explains. After a failed change the equal passwords are marked with the failure, yet Next
    // stays enabled for another try, and the mark goes with the next edit. While the change runs,
    // Next is disabled even for equal passwords.
    const QList<Case> cases{
        {"opened empty", "", "", false, false, false, {none, none, false}},
        {"first typed", "a", "", true, false, false, {none, empty, false}},
        {"both cleared", "", "", true, false, false, {empty, empty, false}},
        {"different", "a", "b", true, false, false, {marked, mismatch, false}},
        {"equal", "pw 1", "pw 1", true, false, false, {none, none, true}},
        {"case differs", "Pw", "pw", true, false, false, {marked, mismatch, false}},
        {"opened after a failed change", "pw", "pw", false, true, false, {marked, failed, true}},
        {"edited after a failed change", "pw", "pw", true, false, false, {none, none, true}},
        {"while the change runs", "pw", "pw", false, false, true, {none, none, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NewPasswordChecks got = checkNewPassword(c.first, c.second, c.edited, c.processError, c.processing);
        EXPECT_EQ(got.firstError, c.expected.firstError);
        EXPECT_EQ(got.secondError, c.expected.secondError);
        EXPECT_EQ(got.nextEnabled, c.expected.nextEnabled);
    }
}

namespace {

// The wallet's steps as fakes that note each call; `failing` names the
// steps that throw, `refusedBinding` makes the homeserver keep the old one.
struct WalletFakes {
    // One log for all steps, so a comparison checks their order and their arguments together.
    QStringList log;
    std::optional<ChangePasswordWalletSteps::Account> account =
        ChangePasswordWalletSteps::Account{QStringLiteral("0:abc"), QStringLiteral("pk-master")};
    bool derivedKey = false;
    bool refusedBinding = false;
    QStringList failing;

    // A static function that gets its text and flag by value: they are copied into the coroutine's
    // frame, so the task doesn't depend on the lambda that started it. Only the log is reached by
    // pointer and has to outlive the task.
    static QCoro::Task<> note(QStringList *log, QString entry, bool fails)
    {
        *log << entry;
        if (fails)
            throw std::runtime_error("step failed");
        co_return;
    }
    // Tells two failures apart: throwing, and finishing normally with false when the homeserver
    // keeps the old binding. The code under test has to report both as a failed binding.
    static QCoro::Task<bool> noteBinding(QStringList *log, QString entry, bool fails, bool taken)
    {
        *log << entry;
        if (fails)
            throw std::runtime_error("binding failed");
        co_return taken;
    }
    // No value stands for a derived key, which has no phrase to export. That is a normal result
    // and not a failure, so nothing is stored and nothing is reported.
    static QCoro::Task<std::optional<QStringList>> noteExport(QStringList *log, QString entry, bool fails, bool derived)
    {
        *log << entry;
        if (fails)
            throw std::runtime_error("export failed");
        if (derived)
            co_return std::nullopt;
        co_return QStringList{QStringLiteral("draw"), QStringLiteral("motion")};
    }

    // The lambdas hold a pointer to this object and read its flags when a step is called, not when
    // it is built. The object must therefore stay in place while the steps are used, and a test
    // may still change the flags afterwards.
    ChangePasswordWalletSteps steps()
    {
        ChangePasswordWalletSteps s;
        s.currentAccount = [this] { return account; };
        s.changeKeyPassword = [this](QString n, QString o, QString pk) {
            return note(&log, QStringLiteral("key %1<-%2 %3").arg(n, o, pk), failing.contains("key"));
        };
        s.bindAddress = [this](QString address, QString password, QString pk) {
            return noteBinding(&log, QStringLiteral("bind %1 %2 %3").arg(address, password, pk), failing.contains("bind"),
                               !refusedBinding);
        };
        s.exportPhrase = [this](QString pk, QString password) {
            return noteExport(&log, QStringLiteral("export %1 %2").arg(pk, password), failing.contains("export"),
                              derivedKey);
        };
        s.storeSeedLogin = [this](QString password, QStringList words, QString userId) {
            return note(&log, QStringLiteral("store %1 [%2] %3").arg(password, words.join(' '), userId),
                        failing.contains("store"));
        };
        return s;
    }
};

} // namespace

// Runs the wallet part of a password change with single steps failing or absent, and checks both
// which steps were called and which were named as failed. The binding and the export already use
// the new password, which is why the key's password goes first.
TEST(ChangePasswordWalletTest, TheWalletFollowsTheNewPasswordStepByStepAndNamesWhatFailed)
{
    const QString key = QStringLiteral("key new<-old pk-master");
    const QString bind = QStringLiteral("bind 0:abc new pk-master");
    const QString exported = QStringLiteral("export pk-master new");
    const QString store = QStringLiteral("store new [draw motion] @me:example.org");
    struct Case {
        const char *name;
        std::function<void(WalletFakes &, ChangePasswordWalletSteps &)> set;
        QStringList calls;
        QStringList failed;
    };
    // A failed key change or binding doesn't stop the later steps. A failed export does stop the
    // store step, which would have no words to keep, and both are reported under the same seed
    // login name. An absent step is passed over without being reported; without a store step the
    // export isn't made either. The last case leaves the export working so that the store step is
    // reached and can fail as well.
    const QList<Case> cases{
        {"every step, in order", nullptr, {key, bind, exported, store}, {}},
        {"a derived key has no seed login to renew", [](WalletFakes &f, auto &) { f.derivedKey = true; },
         {key, bind, exported}, {}},
        {"no current account", [](WalletFakes &f, auto &) { f.account.reset(); }, {}, {}},
        {"no wallet hub: only the binding", [](WalletFakes &, ChangePasswordWalletSteps &s) {
             s.changeKeyPassword = nullptr;
             s.exportPhrase = nullptr;
         }, {bind}, {}},
        {"no credentials store: no export", [](WalletFakes &, ChangePasswordWalletSteps &s) { s.storeSeedLogin = nullptr; },
         {key, bind}, {}},
        {"the key password fails, the rest still runs", [](WalletFakes &f, auto &) { f.failing << "key"; },
         {key, bind, exported, store}, {kWalletStepKeyPassword}},
        {"the homeserver keeps the old binding", [](WalletFakes &f, auto &) { f.refusedBinding = true; },
         {key, bind, exported, store}, {kWalletStepAddressBinding}},
        {"the binding throws", [](WalletFakes &f, auto &) { f.failing << "bind"; },
         {key, bind, exported, store}, {kWalletStepAddressBinding}},
        {"the export fails", [](WalletFakes &f, auto &) { f.failing << "export"; }, {key, bind, exported},
         {kWalletStepSeedLogin}},
        {"the seed login is not stored", [](WalletFakes &f, auto &) { f.failing << "store"; },
         {key, bind, exported, store}, {kWalletStepSeedLogin}},
        {"everything fails", [](WalletFakes &f, auto &) { f.failing << "key" << "bind" << "store"; },
         {key, bind, exported, store}, {kWalletStepKeyPassword, kWalletStepAddressBinding, kWalletStepSeedLogin}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WalletFakes fakes;
        // Built before the case's setup runs, because that may clear single steps as well as
        // change the flags. For the absent account, for example, the setup resets the field and
        // the step reads it only later.
        ChangePasswordWalletSteps steps = fakes.steps();
        if (c.set)
            c.set(fakes, steps);
        // The arguments are the user id, the new password, then the old one. A failing step
        // doesn't throw out of this call; it only adds its name to the returned list.
        const QStringList failed = quelt::test::await(
            followPasswordInWallet(steps, QStringLiteral("@me:example.org"), QStringLiteral("new"), QStringLiteral("old")));
        EXPECT_EQ(fakes.log, c.calls);
        EXPECT_EQ(failed, c.failed);
    }
    // The warning names exactly the steps it was given: the binding, which did not fail here, must
    // not appear in it.
    const QString warning = walletStepsWarning({kWalletStepKeyPassword, kWalletStepSeedLogin});
    EXPECT_TRUE(warning.contains(kWalletStepKeyPassword));
    EXPECT_TRUE(warning.contains(kWalletStepSeedLogin));
    EXPECT_FALSE(warning.contains(kWalletStepAddressBinding));
}
