// The order of the start-up steps and what a failing step leaves behind,
// over a scripted repository.

#include "Await.h"
#include "DiContainer.h"
#include "IInitializationRepository.h"
#include "InitializationBloc.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "Logger.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;

namespace {

// Records the steps it runs; the step named `failAt` throws.
class ScriptedRepository final : public IInitializationRepository {
public:
    explicit ScriptedRepository(QString failAt = {}) : failAt(std::move(failAt)) {}
    QCoro::Task<> initMatrix() override { return step(QStringLiteral("initMatrix")); }
    QCoro::Task<> initCoreDi() override { return step(QStringLiteral("initCoreDi")); }
    QCoro::Task<> initWeb3IfNeeded() override { return step(QStringLiteral("initWeb3IfNeeded")); }
    QCoro::Task<> initWeb3Di() override { return step(QStringLiteral("initWeb3Di")); }
    bool isWeb3Initialized() const override { return false; }

    QString failAt;
    QStringList steps;

private:
    QCoro::Task<> step(QString name)
    {
        steps << name;
        if (name == failAt)
            throw std::runtime_error(("cannot " + name).toStdString());
        co_return;
    }
};

struct FlowCase {
    const char *failAt;
    QStringList expectedSteps;
    const char *expectedMember;
};

class InitializationFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(InitializationFlow, RunsStepsInOrderAndStopsAtTheFirstFailure)
{
    const auto &c = GetParam();
    ScriptedRepository repository(QString::fromLatin1(c.failAt));
    DiContainer container;
    InitializationBloc bloc(repository, nullptr, container);
    EXPECT_EQ(bloc.stateText(), QStringLiteral("InitializationState.initial()"));

    std::exception_ptr rethrown;
    try {
        quelt::test::await(bloc.dispatch(InitializationStartEvent{}));
    } catch (...) {
        rethrown = std::current_exception();
    }

    EXPECT_EQ(repository.steps, c.expectedSteps);
    EXPECT_TRUE(bloc.stateText().startsWith(QStringLiteral("InitializationState.") + c.expectedMember))
        << bloc.stateText().toStdString();
    // A failure is shown and then passed on, so it is reported like any
    // uncaught error.
    EXPECT_EQ(rethrown != nullptr, std::string(c.expectedMember) == "error");
    if (const auto *error = std::get_if<InitializationError>(&bloc.state())) {
        EXPECT_TRUE(error->error.contains(QStringLiteral("cannot ") + c.failAt)) << error->error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitializationFlow,
    ::testing::Values(FlowCase{"", {"initMatrix", "initCoreDi", "initWeb3IfNeeded"}, "success"},
                      FlowCase{"initMatrix", {"initMatrix"}, "error"},
                      FlowCase{"initCoreDi", {"initMatrix", "initCoreDi"}, "error"}));

TEST(InitializationFlowLog, StepTimesAreCumulativeAndNeverDecrease)
{
    ScriptedRepository repository;
    DiContainer container;
    InitializationBloc bloc(repository, nullptr, container);
    QStringList lines;
    {
        test::LogCapture log;
        quelt::test::await(bloc.dispatch(InitializationStartEvent{}));
        lines = log.messagesOf(QStringLiteral("quelt.initialization"));
    }

    ASSERT_EQ(lines.size(), 3);
    const QStringList names{"initMatrix()", "initCoreDi()", "initWeb3IfNeeded()"};
    QString previous;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(lines[i].startsWith(names[i] + QStringLiteral(" executed in "))) << lines[i].toStdString();
        const QString elapsed = lines[i].section(QLatin1Char(' '), -1);
        EXPECT_GE(elapsed, previous);
        previous = elapsed;
    }
}

TEST(InitializationFlowLog, ElapsedTimeFormat)
{
    const struct {
        qint64 nanoseconds;
        const char *text;
    } cases[] = {
        {0, "0:00:00.000000"},
        {1'234'567'000, "0:00:01.234567"},
        {(3600LL + 2 * 60 + 5) * 1'000'000'000 + 999, "1:02:05.000000"},
        {59'999'999'999, "0:00:59.999999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InitializationBloc::formatElapsed(c.nanoseconds), QString::fromLatin1(c.text)) << c.text;
}

} // namespace
