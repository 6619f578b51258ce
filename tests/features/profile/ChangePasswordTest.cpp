// The password change's steps over a fake server side: which state follows
// which event and outcome, what the new-password page shows for its
// fields, and that no printed form carries a password.

#include "ChangePasswordBLoC.h"
#include "ChangePasswordViewModel.h"
#include "MatrixException.h"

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
    std::optional<matrix::MatrixException> checkFailure;
    std::optional<matrix::MatrixException> changeFailure;
    QStringList calls;

    QCoro::Task<> checkOldPassword(QString oldPassword) override
    {
        calls << QStringLiteral("check:") + oldPassword;
        if (checkFailure)
            throw *checkFailure;
        co_return;
    }
    QCoro::Task<> changePassword(QString newPassword, QString oldPassword) override
    {
        calls << QStringLiteral("change:") + newPassword + QStringLiteral("<-") + oldPassword;
        if (changeFailure)
            throw *changeFailure;
        co_return;
    }
};

matrix::MatrixException forbidden()
{
    return matrix::MatrixException(401, QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_FORBIDDEN")},
                                                    {QStringLiteral("error"), QStringLiteral("Invalid password")}});
}

ChangePasswordState stateOf(ChangePasswordViewModel &vm) { return vm.bloc().state(); }

} // namespace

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
        auto repository = std::make_shared<FakeChangePasswordRepository>();
        ChangePasswordViewModel vm(repository);
        EXPECT_EQ(vm.page(), "old");
        EXPECT_EQ(vm.stateText(), "ChangePasswordState.inputOld()");
        if (c.before)
            c.before(vm);
        if (c.checkFails)
            repository->checkFailure = forbidden();
        if (c.changeFails)
            repository->changeFailure = forbidden();
        QStringList emitted;
        QStringList printed;
        QObject::connect(&vm, &ChangePasswordViewModel::stateChanged, [&] {
            emitted << std::visit([](const auto &s) { return QString::fromLatin1(s.memberName); }, stateOf(vm));
            printed << vm.stateText();
        });
        QSignalSpy succeeded(&vm, &ChangePasswordViewModel::succeeded);
        c.event(vm);
        EXPECT_EQ(emitted, c.emitted);
        EXPECT_EQ(vm.page(), c.page);
        EXPECT_EQ(succeeded.size(), c.page == "success" ? 1 : 0);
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
    vm.submitOld(QStringLiteral("typo"));

    repository->checkFailure.reset();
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
    EXPECT_EQ(repository->calls, (QStringList{"check:typo", "check:typo", "check:right", "change:next one<-right"}));
}

TEST(ChangePasswordBLoCTest, TheNewPasswordPageMarksItsFieldsAndEnablesNext)
{
    const QString empty = QStringLiteral("Please fill all fields");
    const QString mismatch = QStringLiteral("Error, password does not match, please check again.");
    const QString failed = QStringLiteral("That didn't work");
    const std::optional<QString> none;
    const std::optional<QString> marked = QString();
    struct Case {
        const char *name;
        QString first, second;
        bool edited, processError, processing;
        NewPasswordChecks expected;
    };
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
