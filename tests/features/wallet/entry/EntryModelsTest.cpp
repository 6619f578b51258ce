// The view models behind the create step and the flows' popups.

#include "WalletCreateRepository.h"
#include "WalletCreateSeedModel.h"
#include "WalletEntryFlow.h"

#include <Await.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace quelt;
using namespace quelt::wallet;

namespace {

// Seed source for the model tests. `fail` is read inside each call, so a test sets it before
// generate(), and `asked` goes up even for a call that then throws.
class CountingRepository : public IWalletCreateRepository {
public:
    int asked = 0;
    bool fail = false;
    QCoro::Task<QStringList> generateSeed() override
    {
        ++asked;
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // comes out where the task is awaited, not at the call.
        if (fail)
            throw std::runtime_error("no entropy");
        co_return QStringList(12, QStringLiteral("abandon"));
    }
};

TEST(WalletCreateSeedModel, AsksForAPhraseOnceAndForgetsItWhenTheStepCloses)
{
    auto repository = std::make_shared<CountingRepository>();
    WalletCreateSeedModel model(repository);
    QSignalSpy changed(&model, &WalletCreateSeedModel::wordsChanged);
    model.generate();
    // The second call must not start another generation or a second signal; both counts below stay
    // at 1.
    model.generate();
    // The signal may already have come during generate(), and wait() sees just later ones. Without
    // the count test first, an early signal would cost five seconds and fail.
    ASSERT_TRUE(changed.count() == 1 || changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(repository->asked, 1);
    EXPECT_EQ(model.words().size(), 12);
    model.forget();
    EXPECT_TRUE(model.words().isEmpty());
}

TEST(WalletCreateSeedModel, AFailedGenerationLeavesTheStepWithoutWords)
{
    auto repository = std::make_shared<CountingRepository>();
    repository->fail = true;
    WalletCreateSeedModel model(repository);
    QSignalSpy changed(&model, &WalletCreateSeedModel::wordsChanged);
    model.generate();
    // A failed generation also sends wordsChanged once, so the wait works as in the case above.
    ASSERT_TRUE(changed.count() == 1 || changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.failed());
    EXPECT_TRUE(model.words().isEmpty());

    // Without a repository the step stays empty and asks nothing.
    WalletCreateSeedModel none(nullptr);
    none.generate();
    EXPECT_TRUE(none.words().isEmpty());
}

TEST(WalletEntryFlow, StepsSendTheirKindsEventsAndTheWordsGoWhenItEnds)
{
    std::vector<WalletAddEvent> added;
    // The lambda keeps a reference to `added`, so the vector is declared before the flow and
    // outlives it.
    WalletEntryFlow flow([&added](const WalletAddEvent &e) { added.push_back(e); });
    const QStringList seed(12, QStringLiteral("zoo"));
    flow.submitSeed(seed);
    flow.submitPassword(seed, QStringLiteral("pw"));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(std::get<SubmitSeedWalletAddEvent>(added[0]).seed, seed);
    EXPECT_EQ(std::get<SubmitPasswordWalletAddEvent>(added[1]).password, QStringLiteral("pw"));

    // The step carries the seed too, which gives finish() something to empty below.
    WalletEntryFlow::Step step{QStringLiteral("password"), seed};
    step.invalidPassword = true;
    flow.showStep(step);
    EXPECT_EQ(flow.step(), QStringLiteral("password"));
    EXPECT_TRUE(flow.invalidPassword());
    QSignalSpy finished(&flow, &WalletEntryFlow::finished);
    flow.finish();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(flow.seed().isEmpty());

    std::vector<WalletCreateEvent> created;
    // The callback's parameter type decides the kind of flow: with WalletCreateEvent the same
    // submitSeed() sends the create event instead of the add event.
    WalletEntryFlow create([&created](const WalletCreateEvent &e) { created.push_back(e); });
    create.submitSeed(seed);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SubmitSeedWalletCreateEvent>(created[0]));
}

} // namespace
