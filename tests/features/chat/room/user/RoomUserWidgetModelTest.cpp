/*
 * Drives the user page's model against a fake of the user model it depends on. The fake answers
 * from fields the test sets, counts and records the requests it gets, and can hold an answer back
 * behind a gate. Actions that need a confirmation go in two steps: the model emits a signal, then
 * the test calls the matching confirm method as the page would. Answers come back through the
 * event loop, so a test calls settle() before it checks the outcome of a request.
 */
#include "RoomUserWidgetModel.h"

#include "Await.h"
#include "FakeUserModel.h"

#include <QCoroSignal>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using namespace quelt::room::testing;

namespace {

// A model that is already initialised, together with its fake. setUp runs before the model is
// built, so blocks, missing chats and closed gates are in place for the first lookup. The
// translator returns its key, which is why expected texts read like "user_present_status_online".
struct Screen {
    explicit Screen(QString userId, std::function<void(FakeUserModel &)> setUp = {})
    {
        fake = std::make_shared<FakeUserModel>();
        if (setUp)
            setUp(*fake);
        model = std::make_unique<RoomUserWidgetModel>(
            fake, std::move(userId), [](const QString &key) { return key; },
            RoomUserWidgetModel::Settings{"quest.example", QUrl("https://ud.example/d")});
        model->init();
        // Lets the answers to init() arrive, so a test starts with a loaded profile unless it
        // closed infoGate or removed the info.
        QCoreApplication::processEvents();
    }
    std::shared_ptr<FakeUserModel> fake;
    std::unique_ptr<RoomUserWidgetModel> model;
};

void settle()
{
    // One pass may not be enough, since a resumed coroutine can queue further events; five passes
    // cover the chains used here.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(RoomUserWidgetModelTest, CanCallFollowsSelfContactBlockAndRecommendation)
{
    // An empty setUp keeps the fake's defaults, in which the user has the direct chat "!dm:host".
    // Each other row takes away one condition for calling.
    struct Row {
        const char *name;
        QString userId;
        std::function<void(FakeUserModel &)> setUp;
        bool canCall;
    };
    const Row rows[] = {
        {"self", "@me:host", {}, false},
        {"contact", "@bob:host", {}, true},
        {"no direct chat", "@bob:host", [](FakeUserModel &f) { f.info->directRoomId.reset(); }, false},
        {"blocked with a chat", "@bob:host", [](FakeUserModel &f) { f.blocked << "@bob:host"; }, false},
        {"recommendation bot", "@bot:host", [](FakeUserModel &f) { f.recommendations << "@bot:host"; }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Screen screen(row.userId, row.setUp);
        // The profile has to be in already; otherwise a false canCall() could just mean that
        // nothing is known yet.
        EXPECT_FALSE(screen.model->loading());
        EXPECT_EQ(screen.model->canCall(), row.canCall);
    }
}

TEST(RoomUserWidgetModelTest, UnblockingAContactAllowsCallsWithoutFetchingTheProfileAgain)
{
    Screen screen("@bob:host", [](FakeUserModel &f) { f.blocked << "@bob:host"; });
    ASSERT_TRUE(screen.model->isBlocked());
    ASSERT_FALSE(screen.model->canCall());
    QSignalSpy asked(screen.model.get(), &RoomUserWidgetModel::unblockConfirmationRequested);
    screen.model->actionUnblockUser();
    ASSERT_EQ(asked.count(), 1);
    screen.model->confirmUnblock();
    settle();
    EXPECT_FALSE(screen.model->isBlocked());
    EXPECT_TRUE(screen.model->canCall());
    // The single request is the one from init(). Unblocking must update the state in place, not
    // load the page anew.
    EXPECT_EQ(screen.fake->infoRequests, 1);
}

TEST(RoomUserWidgetModelTest, StandByProfileShowsUntilTheProfileArrivesThenDomainsComplete)
{
    // With the gate closed the page lives on what the id alone gives: for "@" that is an empty
    // display name, the user name "@" and no server.
    Screen screen("@", [](FakeUserModel &f) {
        f.infoGate.open = false;
        f.domains = {"me.ever", "me.crypto"};
    });
    EXPECT_TRUE(screen.model->loading());
    EXPECT_EQ(screen.model->displayName(), "");
    EXPECT_EQ(screen.model->username(), "@");
    EXPECT_EQ(screen.model->server(), "");
    // Domains are asked for after the profile has arrived, so a held profile means no domain
    // request yet.
    EXPECT_EQ(screen.fake->domainRequests, 0);

    screen.fake->infoGate.release();
    settle();
    EXPECT_FALSE(screen.model->loading());
    EXPECT_EQ(screen.model->displayName(), "Bob");
    EXPECT_EQ(screen.model->presence(), "user_present_status_online");
    const auto domains = screen.model->domains();
    ASSERT_EQ(domains.size(), 2);
    EXPECT_EQ(domains[0].toMap()["label"], "room_user_domain_title");
    EXPECT_EQ(domains[0].toMap()["link"], "");
    // A domain without a link copies its name, while one with a link copies the whole link, as the
    // second row shows.
    EXPECT_EQ(domains[0].toMap()["copyValue"], "me.ever");
    EXPECT_EQ(domains[1].toMap()["label"], "room_user_unstoppable_domain_title");
    EXPECT_EQ(domains[1].toMap()["link"], "https://ud.example/d/me.crypto");
    EXPECT_EQ(domains[1].toMap()["copyValue"], "https://ud.example/d/me.crypto");
    // Only the domains changed.
    EXPECT_EQ(screen.model->profile().directRoomId, "!dm:host");
}

TEST(RoomUserWidgetModelTest, AFailedProfileLookupKeepsTheLoaderAndAsksNoDomains)
{
    // Without info the lookup yields no profile. The stand-by name remains, and as this id has
    // neither "@" nor colon it is shown whole.
    Screen screen("not an id", [](FakeUserModel &f) { f.info.reset(); });
    EXPECT_TRUE(screen.model->loading());
    EXPECT_EQ(screen.model->displayName(), "not an id");
    EXPECT_EQ(screen.fake->domainRequests, 0);
    EXPECT_FALSE(screen.model->canCall());
}

TEST(RoomUserWidgetModelTest, ARefusedBlockLeavesTheUserUnblocked)
{
    // The refusal must also end the busy state, or the page would stay locked after a failed
    // request.
    Screen screen("@bob:host", [](FakeUserModel &f) { f.blockFails = true; });
    screen.model->confirmBlock(static_cast<int>(BlockAlertResult::block));
    settle();
    EXPECT_FALSE(screen.model->isBlocked());
    EXPECT_FALSE(screen.model->isActionProcess());
    EXPECT_TRUE(screen.model->canCall());
}

// Blocking and leaving run side by side, and either may finish first. Both orders are played
// through: after the first gate opens the model must still be busy, and after the second it must
// be idle, with the user blocked and the chat gone.
TEST(RoomUserWidgetModelTest, BlockAndDeleteStaysBusyUntilBothRequestsEnd)
{
    struct Row {
        const char *name;
        bool blockFirst;
    };
    for (const Row row : {Row{"block ends first", true}, Row{"leave ends first", false}}) {
        SCOPED_TRACE(row.name);
        Screen screen("@bob:host");
        // Both gates are closed before confirmBlock(), so neither request can finish until the
        // test releases it.
        screen.fake->blockGate.open = false;
        screen.fake->leaveGate.open = false;
        QSignalSpy asked(screen.model.get(), &RoomUserWidgetModel::blockConfirmationRequested);
        screen.model->actionBlockUser();
        ASSERT_EQ(asked.count(), 1);
        EXPECT_TRUE(asked.at(0).at(0).toBool()); // with a chat: both choices
        screen.model->confirmBlock(static_cast<int>(BlockAlertResult::blockAndDelete));
        EXPECT_TRUE(screen.model->isActionProcess());

        (row.blockFirst ? screen.fake->blockGate : screen.fake->leaveGate).release();
        settle();
        EXPECT_TRUE(screen.model->isActionProcess());
        (row.blockFirst ? screen.fake->leaveGate : screen.fake->blockGate).release();
        settle();
        EXPECT_FALSE(screen.model->isActionProcess());
        EXPECT_TRUE(screen.model->isBlocked());
        EXPECT_EQ(screen.fake->left, QStringList{"!dm:host"});
        EXPECT_FALSE(screen.model->isUserInContact());
        EXPECT_FALSE(screen.model->canCall());
    }
}

TEST(RoomUserWidgetModelTest, DeletingTheChatDropsItBeforeGoingHomeAndAFailureStays)
{
    {
        Screen screen("@bob:host");
        screen.model->confirmDeleteChat();
        settle();
        EXPECT_EQ(screen.fake->left, QStringList{"!dm:host"});
        EXPECT_FALSE(screen.model->isUserInContact());
        // The order matters: the chat's pages are popped before the home page is shown.
        EXPECT_EQ(screen.fake->steps, (QStringList{"popChats", "home"}));
    }
    {
        // When leaving fails the chat is kept and no navigation happens, but the busy state still
        // ends.
        Screen screen("@bob:host", [](FakeUserModel &f) { f.leaveFails = true; });
        screen.model->confirmDeleteChat();
        settle();
        EXPECT_TRUE(screen.model->isUserInContact());
        EXPECT_TRUE(screen.fake->steps.isEmpty());
        EXPECT_FALSE(screen.model->isActionProcess());
    }
    {
        // With no direct chat there is nothing to leave or pop, so confirming goes straight home.
        Screen screen("@bob:host", [](FakeUserModel &f) { f.info->directRoomId.reset(); });
        screen.model->confirmDeleteChat();
        settle();
        EXPECT_TRUE(screen.fake->left.isEmpty());
        EXPECT_EQ(screen.fake->steps, QStringList{"home"});
    }
}

TEST(RoomUserWidgetModelTest, ChatMuteAndCallActionsReachTheModel)
{
    Screen screen("@bob:host");
    screen.model->toggleMute();
    EXPECT_TRUE(screen.model->isMuted());
    screen.model->toggleMute();
    EXPECT_FALSE(screen.model->isMuted());

    // startCall() places no call by itself. It asks for the kind, and confirmCall(1) then starts a
    // video call, which the fake records as "@bob:host|video".
    QSignalSpy askedKind(screen.model.get(), &RoomUserWidgetModel::callKindRequested);
    screen.model->startCall();
    ASSERT_EQ(askedKind.count(), 1);
    screen.model->confirmCall(1);
    settle();
    EXPECT_EQ(screen.fake->calls, QStringList{"@bob:host|video"});

    screen.model->startChat();
    EXPECT_EQ(screen.fake->opened, QStringList{"@bob:host|!dm:host"});
    EXPECT_EQ(screen.fake->steps, QStringList{"home"});
}

TEST(RoomUserWidgetModelTest, WalletRowsShowShortAddressesAndCopyWholeOnes)
{
    // The server equals the quest domain given in Screen's settings, so the everscale wallet is
    // labelled Venom. Its twelve-character address is shown as "0:1234...7890", while copyValue
    // keeps it whole.
    Screen screen("@bob:quest.example", [](FakeUserModel &f) {
        f.info->wallets = {{"abcdef", UserWalletBlockchain::bsc}, {"0:1234567890", UserWalletBlockchain::everscale}};
    });
    const auto rows = screen.model->wallets();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["label"], "Binance Smart Chain");
    EXPECT_EQ(rows[0].toMap()["value"], "abcdef");
    EXPECT_EQ(rows[1].toMap()["label"], "Venom");
    EXPECT_EQ(rows[1].toMap()["value"], "0:1234...7890");
    EXPECT_EQ(rows[1].toMap()["copyValue"], "0:1234567890");
}

