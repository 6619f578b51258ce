// The deactivation over fakes of the server and the wallet: what runs, in
// which order, for each outcome; nothing on the device is wiped before the
// server confirmed; one run at a time.

#include "DeactivateUserModel.h"
#include "IMediaStorage.h"
#include "MatrixException.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::profile;

namespace {

class LoggingMediaStorage final : public IMediaStorage {
public:
    // Keeps a reference to the fixture's log, so the fixture has to outlive the storage and the
    // model that holds it.
    explicit LoggingMediaStorage(QStringList &log) : m_log(log) {}
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent, bool) override { co_return std::nullopt; }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &, bool) const override
    {
        return std::nullopt;
    }
    bool fileExists(const matrix::MatrixEvent &, bool) const override { return false; }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &) const override { return std::nullopt; }
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &, QSizeF) override {}
    QCoro::Task<> cleanEvent(matrix::MatrixEvent) override { co_return; }
    // The two wiping methods note different texts, so the log shows whether the whole cache went
    // or just the part of the leaving user.
    void cleanAll() override { m_log << QStringLiteral("media:all"); }
    void removeAccount(const QString &userId) override { m_log << QStringLiteral("media:") + userId; }

private:
    QStringList &m_log;
};

// The "error" text is what the cases expect failed() to carry, word for word.
matrix::MatrixException refusal(const QString &message)
{
    return matrix::MatrixException(401, QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_FORBIDDEN")},
                                                    {QStringLiteral("error"), message}});
}

// A step that notes its name and then fails or not; `gate`, when given,
// holds it until the gate's future finishes.
QCoro::Task<> noted(QStringList *log, QString name, bool fails, QFuture<void> *gate)
{
    // The coroutine may stay suspended here after its caller has gone on. `name` is taken by value
    // and lives in the coroutine's frame, while `log` and `gate` are pointers whose targets must
    // last until the run ends.
    if (gate)
        co_await *gate;
    *log << name;
    // The name is logged before the throw, so a failing step still shows up: with a wrong password
    // the log ends in "check:pw 1".
    if (fails)
        throw refusal(QStringLiteral("The server said no to ") + name);
}

std::function<QCoro::Task<>()> step(QStringList &log, const QString &name, bool fails = false)
{
    // A plain lambda that hands its captures to noted() as arguments. The running task then does
    // not depend on the std::function that started it.
    return [&log, name, fails] { return noted(&log, name, fails, nullptr); };
}

// The switches are read when a step runs or the wallet is asked, not when services() is called.
// The returned functions hold `this`, so a fixture must stay where it is until its model is gone.
struct Fixture {
    QStringList log;
    bool wrongPassword = false;
    bool refused = false;
    bool wallet = true;
    bool others = false;
    bool unbindFails = false;
    QFuture<void> *gate = nullptr;

    DeactivateUserModel::Services services()
    {
        DeactivateUserModel::Services s;
        s.userId = [] { return QStringLiteral("@leaving:example.org"); };
        s.checkPassword = [this](QString password) {
            return noted(&log, QStringLiteral("check:") + password, wrongPassword, gate);
        };
        s.deactivate = [this](QString password) { return noted(&log, QStringLiteral("deactivate:") + password, refused, nullptr); };
        s.media = std::make_shared<LoggingMediaStorage>(log);
        s.logout = step(log, QStringLiteral("logout"));
        s.othersSignedIn = [this] { return others; };
        s.wallet = [this]() -> std::optional<DeactivateUserModel::WalletSteps> {
            // Noted before the answer, so the log shows that the wallet was asked even when there
            // is none.
            log << QStringLiteral("wallet?");
            if (!wallet)
                return std::nullopt;
            DeactivateUserModel::WalletSteps w;
            // One switch fails both removals. The case that uses it thereby also shows that the
            // second removal is tried after the first one threw.
            w.unbindEthereum = step(log, QStringLiteral("unbind:ethereum"), unbindFails);
            w.unbindTron = step(log, QStringLiteral("unbind:tron"), unbindFails);
            w.wipe.cleanEthereum = step(log, QStringLiteral("clean:ethereum"));
            w.wipe.cleanTron = step(log, QStringLiteral("clean:tron"));
            w.wipe.removeCurrentAccount = step(log, QStringLiteral("wallet:current"));
            w.wipe.clearAll = [this]() -> QCoro::Task<QStringList> {
                // The coroutine is the inner lambda, which captures nothing and gets the log as an
                // argument. A coroutine lambda reaches its captures through the lambda object, and
                // that object may be gone when the coroutine goes on.
                return [](QStringList *into) -> QCoro::Task<QStringList> {
                    *into << QStringLiteral("wallet:all");
                    co_return QStringList{};
                }(&log);
            };
            return w;
        };
        return s;
    }
};

// The fakes answer at once, so a run has ended by the time the call that
// started it returns.
bool finished(DeactivateUserModel &model, QSignalSpy &failed, QSignalSpy &done)
{
    // Exactly one ending is accepted: a run that emitted both signals, or one of them twice, gives
    // a sum of 2 and does not count as finished.
    return !model.running() && failed.size() + done.size() == 1;
}

} // namespace

TEST(DeactivateUserTest, EachOutcomeRunsItsStepsInOrderAndWipesOnlyAfterTheServerConfirmed)
{
    struct Case {
        const char *name;
        std::function<void(Fixture &)> set;
        QStringList expected;
        QString failure; // empty: deactivated
    };
    // The steps up to and including the server's answer. A refused request stops exactly here;
    // whatever a successful case adds after this list is wiping and the logout, with the logout
    // last.
    const QStringList proven{"check:pw 1", "wallet?", "unbind:ethereum", "unbind:tron", "deactivate:pw 1"};
    // The account that leaves alone clears everything ("media:all", "wallet:all"). With others
    // signed in, only its own part goes ("media:@leaving:example.org", "wallet:current"), though
    // both chains are cleaned in either case.
    const QList<Case> cases{
        {"wrong password", [](Fixture &f) { f.wrongPassword = true; }, {"check:pw 1"},
         "The server said no to check:pw 1"},
        {"the request refused after the registry removals", [](Fixture &f) { f.refused = true; }, proven,
         "The server said no to deactivate:pw 1"},
        {"the last account", nullptr,
         proven + QStringList{"media:all", "clean:ethereum", "clean:tron", "wallet:all", "logout"}, {}},
        {"another account stays", [](Fixture &f) { f.others = true; },
         proven + QStringList{"media:@leaving:example.org", "clean:ethereum", "clean:tron", "wallet:current", "logout"},
         {}},
        {"no wallet layer", [](Fixture &f) { f.wallet = false; },
         {"check:pw 1", "wallet?", "deactivate:pw 1", "media:all", "logout"}, {}},
        {"failing registry removals do not stop the run", [](Fixture &f) { f.unbindFails = true; },
         proven + QStringList{"media:all", "clean:ethereum", "clean:tron", "wallet:all", "logout"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        if (c.set)
            c.set(fixture);
        // Built after the fixture and so destroyed before it, which the references inside the
        // services need.
        DeactivateUserModel model(fixture.services());
        QSignalSpy failed(&model, &DeactivateUserModel::failed);
        QSignalSpy done(&model, &DeactivateUserModel::deactivated);
        model.deactivate(QStringLiteral("pw 1"));
        ASSERT_TRUE(finished(model, failed, done));
        EXPECT_EQ(fixture.log, c.expected);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(done.size(), 1);
            EXPECT_EQ(failed.size(), 0);
        } else {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.first().first().toString(), c.failure);
            EXPECT_EQ(done.size(), 0);
        }
    }
}

TEST(DeactivateUserTest, AnEmptyPasswordOrASecondTapDuringARunStartsNothing)
{
    Fixture fixture;
    QPromise<void> opening;
    // Started but not finished, so the password check stays suspended on the future and the first
    // run is held open for the second tap.
    opening.start();
    QFuture<void> gate = opening.future();
    fixture.gate = &gate;
    DeactivateUserModel model(fixture.services());
    QSignalSpy running(&model, &DeactivateUserModel::runningChanged);
    QSignalSpy failed(&model, &DeactivateUserModel::failed);
    QSignalSpy done(&model, &DeactivateUserModel::deactivated);

    model.deactivate(QString());
    // Not one change is announced: an empty password must be turned away before the run begins,
    // not started and then ended.
    EXPECT_EQ(running.size(), 0);
    EXPECT_FALSE(model.running());

    model.deactivate(QStringLiteral("first"));
    EXPECT_TRUE(model.running());
    model.deactivate(QStringLiteral("second"));
    opening.finish();
    // The coroutine may go on inside finish() or later from the event loop. If the signal is
    // already out, wait() would wait for another one and time out, hence the look first.
    if (done.isEmpty()) {
        ASSERT_TRUE(done.wait(5000));
    }
    ASSERT_TRUE(finished(model, failed, done));
    // A second run would have left "check:second" here, whether it ran beside the first one or was
    // queued behind it.
    EXPECT_EQ(fixture.log.filter(QStringLiteral("check:")), QStringList{"check:first"});
    EXPECT_EQ(fixture.log.filter(QStringLiteral("deactivate:")), QStringList{"deactivate:first"});
    EXPECT_EQ(done.size(), 1);
}

TEST(DeactivateUserTest, ARunWithoutASignedInUserIsToldAndWipesNothing)
{
    Fixture fixture;
    auto services = fixture.services();
    // Replaced in the local copy before the model takes the services.
    services.userId = [] { return QString(); };
    DeactivateUserModel model(services);
    QSignalSpy failed(&model, &DeactivateUserModel::failed);
    QSignalSpy done(&model, &DeactivateUserModel::deactivated);
    model.deactivate(QStringLiteral("pw"));
    ASSERT_TRUE(finished(model, failed, done));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    // Not even the password check is in the log, so the user is looked up ahead of it.
    EXPECT_TRUE(fixture.log.isEmpty()) << fixture.log.join(", ").toStdString();
}
