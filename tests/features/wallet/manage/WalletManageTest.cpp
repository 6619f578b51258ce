// Linking, exporting and disconnecting as the wallet home asks for them: the
// removal runs every step and says which failed, runs once when asked twice,
// and the password decides whether a phrase leaves the wallet.

#include "ManageFakes.h"
#include "S.h"
#include "WalletManageModel.h"
#include "WalletRemoveRepository.h"

#include <Await.h>
#include <OnFakeClock.h>
#include <SeedList.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quelt;
using namespace quelt::wallet;
using namespace std::chrono_literals;

namespace quelt::test {
namespace {

using Step = WalletRemoveRepository::Step;
using Answer = RemovalRegistry::Answer;

// Runs what is due on the fake clock and the queued work until `done`.
template <typename Done>
void runUntil(FakeClock &clock, Done done)
{
    // The limit of 10s turns a signal that never comes into a failed test instead of a hang.
    // ASSERT returns from this helper only, so the test itself carries on with its next line.
    ASSERT_TRUE(pumpUntil(clock, std::move(done), 10s));
}

TEST(WalletRemoveRepositoryTest, EveryStepRunsAndTheFailedOnesAreNamed)
{
    // How each step behaves and which steps the report must then name, in the order they run.
    struct Case {
        const char *name;
        Answer secrets;
        Answer address;
        bool accountFails;
        QList<Step> failed;
    };
    // A refusal and an outright failure count the same: both put the step on the list. In "server
    // down" both server steps fail, the list holds the two in running order, and the device step
    // is absent because it still ran and succeeded.
    const std::vector<Case> cases{
        {"all taken", Answer::ok, Answer::ok, false, {}},
        {"secrets refused", Answer::refused, Answer::ok, false, {Step::serverSecrets}},
        {"address refused", Answer::ok, Answer::refused, false, {Step::serverAddress}},
        {"address unreachable", Answer::ok, Answer::fails, false, {Step::serverAddress}},
        {"device fails", Answer::ok, Answer::ok, true, {Step::deviceAccount}},
        {"server down", Answer::fails, Answer::fails, false, {Step::serverSecrets, Step::serverAddress}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each row, because the registry collects its calls and the check below
        // expects exactly two entries.
        auto registry = std::make_shared<RemovalRegistry>();
        registry->secrets = c.secrets;
        registry->address = c.address;
        auto wallet = std::make_shared<FakeWallet>();
        wallet->failAccountRemoval = c.accountFails;
        // The device step is handed in as a callback. It holds the wallet by shared pointer, so
        // the fake stays alive as long as the repository may call it.
        WalletRemoveRepository remover(registry, [wallet] { return fakeRemoveAccount(wallet); });

        const QList<Step> failed = await(remover.remove());

        EXPECT_EQ(failed, c.failed);
        // The secrets go first, then the Everscale address, then the account
        // on this device, whatever happened before.
        EXPECT_EQ(registry->calls, (QStringList{"secrets", "address:everscale"}));
        // The fake counts the attempt, not the success: the "device fails" row expects 1 here as
        // well.
        EXPECT_EQ(wallet->accountRemovals, 1);
    }
}

TEST(WalletRemoveRepositoryTest, WithoutARegistryOnlyTheDeviceStepRuns)
{
    auto wallet = std::make_shared<FakeWallet>();
    WalletRemoveRepository remover(nullptr, [wallet] { return fakeRemoveAccount(wallet); });
    // Server steps that cannot be tried are reported as failed, not left out, so the caller learns
    // that nothing was removed on the server. The account on the device goes regardless.
    EXPECT_EQ(await(remover.remove()), (QList<Step>{Step::serverSecrets, Step::serverAddress}));
    EXPECT_FALSE(wallet->hasAccount);
}

TEST(WalletManageModelTest, RemovalConfirmedTwiceRunsOnceAndClearsItsFlag)
{
    ManageSetup setup;
    setup.ethereum->linked = true;
    setup.tron->linked = true;
    // Holds the first removal open for a second of fake time, so that the second call arrives
    // while it is still running.
    setup.ethereum->removeTakes = 1s;
    WalletManageModel model(setup.sources());
    // Connected before the first call, since a spy records only what is emitted after it was made.
    QSignalSpy finished(&model, &WalletManageModel::removalFinished);

    model.removeWallet();
    model.removeWallet();
    EXPECT_TRUE(model.removing());
    setup.clock->advance(1s);
    runUntil(*setup.clock, [&] { return finished.size() == 1; });
    // By now the flag has cleared and the account is gone, so this third call differs from the
    // second; the counts below show that it starts nothing either.
    model.removeWallet();

    ASSERT_EQ(finished.size(), 1);
    // The signal carries the names of the failed steps, so an empty list means complete success.
    EXPECT_TRUE(finished.at(0).at(0).toStringList().isEmpty());
    EXPECT_FALSE(model.removing());
    EXPECT_EQ(setup.ethereum->removed, 1);
    EXPECT_EQ(setup.tron->removed, 1);
    EXPECT_EQ(setup.registry->calls, (QStringList{"secrets", "address:everscale"}));
    EXPECT_EQ(setup.wallet->accountRemovals, 1);
    EXPECT_FALSE(setup.wallet->hasAccount);
}

TEST(WalletManageModelTest, AFailingStepDoesNotStopTheRemovalAndIsReported)
{
    ManageSetup setup;
    setup.ethereum->linked = true;
    setup.ethereum->failRemove = true;
    setup.registry->address = Answer::refused;
    WalletManageModel model(setup.sources());
    QSignalSpy finished(&model, &WalletManageModel::removalFinished);

    model.removeWallet();
    runUntil(*setup.clock, [&] { return finished.size() == 1; });

    // The report puts the chains first and the repository's steps after them: Ethereum's failure
    // stands before the refused address, and steps that succeeded do not appear.
    EXPECT_EQ(finished.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("Disconnecting Ethereum"),
                           WalletRemoveRepository::describe(Step::serverAddress)}));
    // Tron and the wallet itself went all the same.
    EXPECT_EQ(setup.tron->removed, 1);
    EXPECT_FALSE(setup.wallet->hasAccount);
    EXPECT_FALSE(model.removing());
}

// The report lists the failed steps in the user's language.
TEST(WalletManageModelTest, TheFailedStepsReadInTheUsersLanguage)
{
    // The loaded language is shared by the whole process. The destructor restores English however
    // the test ends, even by an early return, so tests that compare English texts are not
    // affected.
    struct BackToEnglish {
        ~BackToEnglish() { S::load(QStringLiteral("en")); }
    } backToEnglish;
    // Both rows fail the same two steps, Tron's removal and the server secrets, so only the
    // language differs between them.
    const struct {
        const char *language;
        QStringList expected;
    } cases[] = {
        {"de", {QStringLiteral("Trennen von Tron"), QStringLiteral("Entfernen der Wallet-Geheimnisse vom Chat-Server")}},
        {"sr", {QStringLiteral("Искључивање Tron-а"), QStringLiteral("Уклањање тајни новчаника са сервера ћаскања")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // Loaded before the removal starts, so that the step names are looked up in this language.
        S::load(QString::fromLatin1(c.language));
        ManageSetup setup;
        setup.tron->linked = true;
        setup.tron->failRemove = true;
        setup.registry->secrets = Answer::refused;
        WalletManageModel model(setup.sources());
        QSignalSpy finished(&model, &WalletManageModel::removalFinished);

        model.removeWallet();
        runUntil(*setup.clock, [&] { return finished.size() == 1; });

        EXPECT_EQ(finished.at(0).at(0).toStringList(), c.expected);
    }
}

TEST(WalletManageModelTest, DisconnectingOneChainLeavesTheOther)
{
    ManageSetup setup;
    setup.ethereum->linked = true;
    setup.tron->linked = true;
    WalletManageModel model(setup.sources());
    QSignalSpy disconnected(&model, &WalletManageModel::chainDisconnected);
    QSignalSpy failed(&model, &WalletManageModel::failed);

    // This is the model's own function for unlinking one chain; it hides QObject::disconnect,
    // which would cut signal connections.
    model.disconnect(QStringLiteral("tron"));
    runUntil(*setup.clock, [&] { return disconnected.size() == 1; });
    EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("tron"));
    EXPECT_TRUE(setup.ethereum->linked);
    EXPECT_EQ(setup.ethereum->removed, 0);
    EXPECT_TRUE(setup.wallet->hasAccount);

    // A chain without an account, or the wallet itself, is not taken here.
    model.disconnect(QStringLiteral("tron"));
    model.disconnect(QStringLiteral("ever"));
    // Still the 1 from the first call: Tron is no longer linked, so the repeated request does
    // nothing. Taking the wallet itself is left to removeWallet().
    EXPECT_EQ(setup.tron->removed, 1);
    EXPECT_EQ(setup.wallet->accountRemovals, 0);

    setup.ethereum->failRemove = true;
    model.disconnect(QStringLiteral("ethereum"));
    runUntil(*setup.clock, [&] { return failed.size() == 1; });
    // Still the one signal for Tron: a failed disconnect emits failed instead, so a listener never
    // hears that Ethereum has gone.
    EXPECT_EQ(disconnected.size(), 1);
}

TEST(WalletManageModelTest, OfferedChainsAreTheSupportedOnesNotYetLinked)
{
    // Which chains are already linked, what the home supports, and what the menu may then offer.
    struct Case {
        bool ethereum;
        bool tron;
        QStringList available;
        QStringList offered;
    };
    // The offer keeps an order of its own: "ever", "tron", "ethereum" going in gives "ethereum",
    // "tron". "ever" is never offered, as it is the wallet itself, and a list with nothing left to
    // link comes back empty.
    const std::vector<Case> cases{
        {false, false, {"ever"}, {}},
        {false, false, {"ever", "ethereum"}, {"ethereum"}},
        {false, false, {"ever", "tron", "ethereum"}, {"ethereum", "tron"}},
        {true, false, {"ever", "ethereum", "tron"}, {"tron"}},
        {true, true, {"ever", "ethereum", "tron"}, {}},
    };
    for (const Case &c : cases) {
        ManageSetup setup;
        setup.ethereum->linked = c.ethereum;
        setup.tron->linked = c.tron;
        WalletManageModel model(setup.sources());
        EXPECT_EQ(model.offeredChains(c.available), c.offered) << c.available.join(',').toStdString();
    }
}

TEST(WalletManageModelTest, ThePasswordDecidesWhetherAChainIsLinked)
{
    ManageSetup setup;
    WalletManageModel model(setup.sources());
    QSignalSpy invalid(&model, &WalletManageModel::invalidPassword);
    QSignalSpy connecting(&model, &WalletManageModel::connecting);
    QSignalSpy finished(&model, &WalletManageModel::addFinished);
    QSignalSpy failed(&model, &WalletManageModel::failed);

    // A wrong password has a signal of its own here and stops everything before connecting, so no
    // overlay would open for it.
    model.addAccount(QStringLiteral("ethereum"), QStringLiteral("wrong"));
    runUntil(*setup.clock, [&] { return invalid.size() == 1; });
    EXPECT_EQ(connecting.size(), 0);
    EXPECT_TRUE(setup.ethereum->added.isEmpty());

    // The overlay shows first; the key is derived once its lead has passed.
    model.addAccount(QStringLiteral("ethereum"), RightPassword);
    runUntil(*setup.clock, [&] { return connecting.size() == 1; });
    EXPECT_EQ(connecting.at(0).at(0).toString(), QStringLiteral("ethereum"));
    // Stops one millisecond short of the lead, where nothing may have been added yet. The last
    // millisecond then lets the link go ahead, so a shorter lead would fail the check in between.
    setup.clock->advance(WalletManageModel::overlayLead - 1ms);
    EXPECT_TRUE(setup.ethereum->added.isEmpty());
    setup.clock->advance(1ms);
    runUntil(*setup.clock, [&] { return finished.size() == 1; });
    ASSERT_EQ(setup.ethereum->added.size(), 1);
    EXPECT_EQ(setup.ethereum->added.at(0), TestPhrase);
    // The argument of addFinished tells whether the link succeeded. It is emitted in both cases,
    // as the overlay has to close either way.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(setup.tron->added.isEmpty());

    // A derivation that fails closes the overlay and says so.
    setup.tron->failAdd = true;
    model.addAccount(QStringLiteral("tron"), RightPassword);
    setup.clock->advance(WalletManageModel::overlayLead);
    runUntil(*setup.clock, [&] { return finished.size() == 2; });
    // The second addFinished, this time with false. That failed stands at 1 afterwards also shows
    // that the wrong password at the start did not emit it.
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(failed.size(), 1);
}

TEST(WalletManageModelTest, TheSeedLeavesOnlyWithThePasswordAndIsForgotten)
{
    ManageSetup setup;
    WalletManageModel model(setup.sources());
    QSignalSpy exported(&model, &WalletManageModel::seedExported);
    QSignalSpy failed(&model, &WalletManageModel::failed);

    model.exportSeed(QStringLiteral("wrong"));
    // Exporting reports a wrong password through failed, where addAccount uses invalidPassword.
    runUntil(*setup.clock, [&] { return failed.size() == 1; });
    EXPECT_TRUE(model.exportedWords().isEmpty());

    model.exportSeed(RightPassword);
    runUntil(*setup.clock, [&] { return exported.size() == 1; });
    EXPECT_EQ(model.exportedWords(), TestPhrase);
    // The model keeps the words until it is told to drop them, so whoever shows them has to call
    // this afterwards.
    model.forgetSeed();
    EXPECT_TRUE(model.exportedWords().isEmpty());

    // An account of a derived key asks nothing and exports nothing.
    setup.wallet->hasSeed = false;
    // Earlier exports have already raised the counter, so the check compares with its present
    // value rather than with zero.
    const int asked = setup.wallet->exports;
    model.exportSeed(RightPassword);
    EXPECT_EQ(setup.wallet->exports, asked);
    EXPECT_EQ(exported.size(), 1);
}

TEST(WalletManageModelTest, OnlyASeedsOwnMasterKeyHasAPhraseToShow)
{
    using namespace quelt::walletcore;
    using namespace quelt::walletcore::keystore;
    // Repeats one hex digit 64 times, the length of a 32-byte key written in hex, so each letter
    // stands for a distinct key.
    const auto key = [](char c) { return QString(64, QLatin1Char(c)); };
    // An entry whose public key equals its master key is the master key itself; entry('b', 'a', 1)
    // is a key derived under master a.
    const auto entry = [&](char publicKey, char masterKey, qint64 id) {
        return KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), key(publicKey), key(masterKey), id};
    };
    // Seed a with its master key and a derived key b; seed d stored only
    // through its derived key e (which then stands as the seed's first key).
    const SeedList seeds = SeedList::build({entry('a', 'a', 0), entry('b', 'a', 1), entry('e', 'd', 2)}, {}, {});
    // Only a passes, being its own master. b belongs to a's seed but is derived, and f is in no
    // seed at all. e is the case to watch: it comes first in its seed although its master d is not
    // stored, so being first is not enough to count as the master key.
    EXPECT_TRUE(WalletManageModel::isSeedMasterKey(seeds, PublicKey(key('a'))));
    EXPECT_FALSE(WalletManageModel::isSeedMasterKey(seeds, PublicKey(key('b'))));
    EXPECT_FALSE(WalletManageModel::isSeedMasterKey(seeds, PublicKey(key('e'))));
    EXPECT_FALSE(WalletManageModel::isSeedMasterKey(seeds, PublicKey(key('f'))));
}

} // namespace
} // namespace quelt::test
