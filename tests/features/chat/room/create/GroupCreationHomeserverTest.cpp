// Creating a group on the test homeserver (or a real one): the room with its
// gate and photo, seen by an invited member; a failure after the room exists
// keeps it and Create finishes that same room; the sync wait gives up in
// time; a step that left the screen opens nothing.

#include "Await.h"
#include "GroupCreation.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "SignedInClient.h"
#include "SynapseEverNftRoomsRepository.h"
#include "TestHomeserver.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

// Stands in for the NFT room list: only addNftRoom does anything, and it keeps its arguments in
// call order. fetchNftRooms finishes at once and getNftRoom finds nothing, so a test that uses
// this starts from an empty list.
class RecordingNftRooms final : public ISynapseEverNftRoomsRepository {
public:
    QList<std::pair<NftRoomCollection, QString>> added;
    QCoro::Task<> fetchNftRooms() override { co_return; }
    std::optional<NftRoom> getNftRoom(const QString &) const override { return std::nullopt; }
    void addNftRoom(NftRoomCollection collection, const QString &roomId) override { added.append({collection, roomId}); }
};

// What the step's surroundings saw of one creation.
struct Outcome {
    // Both are lists, so a second opening or a second report of the same creation shows up in the
    // size instead of overwriting the first.
    QStringList opened;
    QList<std::exception_ptr> errors;
};

// Builds the services a step runs on. The client is held as a bare pointer and must outlive the
// step. The two callbacks capture the shared outcome by value, so they can still write to it after
// the step is destroyed. Without a recorder, nftRooms stays null.
GroupCreationServices servicesFor(MatrixClient &client, std::shared_ptr<Outcome> outcome,
                                  std::shared_ptr<RecordingNftRooms> nftRooms = nullptr)
{
    GroupCreationServices services;
    services.client = &client;
    services.isEver = [] { return true; };
    // The one collection on offer carries a join hint of its own, so a test can tell whether that
    // hint was passed on or replaced.
    services.userNftCollections = [] {
        return QMap<QString, NftRoomCollection>{
            {"0:11aa22bb", NftRoomCollection{"0:11aa22bb", QString("Cats"), std::nullopt, QString("old hint")}}};
    };
    services.nftRooms = std::move(nftRooms);
    services.openGroup = [outcome](const QString &roomId) { outcome->opened << roomId; };
    services.reportError = [outcome](std::exception_ptr e) { outcome->errors << e; };
    return services;
}

Photo groupPhoto()
{
    Photo photo;
    photo.name = "group.png";
    photo.mimeType = "image/png";
    photo.bytes = QByteArray("\x89PNG\r\n\x1a\n-not-really-a-picture", 28);
    photo.size = photo.bytes.size();
    return photo;
}

using quelt::test::syncUntil;

// Tells whether the stored exception is an E or derived from it. An exception_ptr shows its type
// only when rethrown. It must not be null, so callers first assert that an error was recorded.
template <typename E>
bool holds(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Counts the room creations logged since the last clearRequestLog; each match adds true, that is
// 1. The log belongs to the local test homeserver, so hs must not be null.
int createRoomRequests(tesths::TestHomeserver *hs)
{
    int count = 0;
    for (const auto &request : hs->requestLog())
        count += request.method == "POST" && request.path.endsWith("/createRoom");
    return count;
}

} // namespace

TEST(GroupCreationHomeserver, AGatedGroupIsCreatedJoinedGivenItsPhotoListedAndOpened)
{
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("grp-alice", transport).client;
    auto bob = tesths::registerAndSignIn("grp-bob", transport).client;
    // The creation waits for the new room to arrive through sync, so the client has to be syncing
    // before createGroup is awaited.
    alice->startSync();

    auto outcome = std::make_shared<Outcome>();
    auto nftRooms = std::make_shared<RecordingNftRooms>();
    CreatingGroupSettingsModel step(servicesFor(*alice, outcome, nftRooms));

    CreateGroupModel model;
    model.name = "Cat owners";
    model.isPrivate = true;
    model.selectUsers = {{bob->userId(), "Bob"}};
    model.photo = groupPhoto();
    model.nftAddress = "0:11aa22bb";
    // On a real homeserver local() is null and the checks of the wire are skipped. Clearing here
    // leaves only this creation's requests in the log.
    if (auto *hs = tesths::HomeserverEnv::instance().local())
        hs->clearRequestLog();
    await(step.createGroup(model));
    alice->stopSync();

    ASSERT_TRUE(outcome->errors.isEmpty());
    ASSERT_EQ(outcome->opened.size(), 1);
    const QString roomId = outcome->opened.first();
    // A finished creation leaves no pending room behind, so a later Create would not resume this
    // one.
    EXPECT_FALSE(step.pendingRoomId());
    ASSERT_NE(alice->room(roomId), nullptr);
    EXPECT_EQ(alice->room(roomId)->membership(), "join");

    // Listed among the NFT rooms with the collection and an empty join hint.
    ASSERT_EQ(nftRooms->added.size(), 1);
    EXPECT_EQ(nftRooms->added.first().second, roomId);
    EXPECT_EQ(nftRooms->added.first().first.address, "0:11aa22bb");
    // The collection was offered with "old hint"; the listed one must have the empty hint that the
    // room's gate state also carries.
    EXPECT_EQ(nftRooms->added.first().first.joinHint, QString(""));

    // The body on the wire is the group's request, nothing else.
    if (auto *hs = tesths::HomeserverEnv::instance().local()) {
        for (const auto &request : hs->requestLog()) {
            if (request.method == "POST" && request.path.endsWith("/createRoom")) {
                EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), createGroupRequest(model).toJson());
            }
        }
    }

    // Bob is invited, joins and reads the gate and the photo from the state.
    ASSERT_TRUE(syncUntil(*bob, [&] { return bob->room(roomId) != nullptr; }));
    EXPECT_EQ(bob->room(roomId)->membership(), "invite");
    // Joining comes before the state reads because the homeserver gives a room's current state to
    // its members, not to someone merely invited.
    await(bob->joinRoom(roomId));
    const auto gate = await(bob->getRoomState(roomId, "chat.quelt.nft", ""));
    EXPECT_EQ(gate, (QJsonObject{{"collection", "0:11aa22bb"}, {"join_hint", ""}}));
    const auto avatar = await(bob->getRoomState(roomId, "m.room.avatar", ""));
    EXPECT_TRUE(avatar.value("url").toString().startsWith("mxc://"));
    const auto joinRules = await(bob->getRoomState(roomId, "m.room.join_rules", ""));
    EXPECT_EQ(joinRules.value("join_rule").toString(), "invite");
}

// The upload is refused once, after the room has been made. The step must then remember the room
// id, and a second Create with an equal model must resume from there.
TEST(GroupCreationHomeserver, AFailedPhotoUploadKeepsTheRoomAndCreateFinishesThatRoom)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs a scripted upload failure";
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("grp-photo", transport).client;
    alice->startSync();

    auto outcome = std::make_shared<Outcome>();
    CreatingGroupSettingsModel step(servicesFor(*alice, outcome));
    CreateGroupModel model;
    model.name = "Pictured";
    model.photo = groupPhoto();

    hs->clearRequestLog();
    hs->failNext("POST", "/media/v3/upload$", 500, {{"errcode", "M_UNKNOWN"}, {"error", "disk full"}});
    await(step.createGroup(model));
    ASSERT_EQ(outcome->errors.size(), 1);
    EXPECT_TRUE(holds<matrix::MatrixException>(outcome->errors.first()));
    EXPECT_TRUE(outcome->opened.isEmpty());
    ASSERT_TRUE(step.pendingRoomId());
    // Copied now, while the step still holds it: the second createGroup completes the room, and
    // the copy is what its result is compared with.
    const QString roomId = *step.pendingRoomId();
    ASSERT_NE(alice->room(roomId), nullptr);

    // Create again: the same room gets its photo and opens; no second room.
    await(step.createGroup(model));
    alice->stopSync();
    EXPECT_EQ(outcome->errors.size(), 1);
    EXPECT_EQ(outcome->opened, QStringList{roomId});
    // The log was cleared before the first attempt, so this count spans both: one createRoom from
    // the first try and none from the second.
    EXPECT_EQ(createRoomRequests(hs), 1);
    const auto avatar = await(alice->getRoomState(roomId, "m.room.avatar", ""));
    EXPECT_TRUE(avatar.value("url").toString().startsWith("mxc://"));

    // A changed group is a new room.
    CreateGroupModel other = model;
    other.name = "Another";
    // Syncing was stopped after the retry, and this creation makes a fresh room that again has to
    // arrive through sync.
    alice->startSync();
    await(step.createGroup(other));
    alice->stopSync();
    ASSERT_EQ(outcome->opened.size(), 2);
    EXPECT_NE(outcome->opened.last(), roomId);
}

TEST(GroupCreationHomeserver, AnUnsupportedChainIsReportedForTheGateAndMakesNoRoom)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "the refusal is scripted on the test homeserver";
    matrix::QtHttpTransport transport;
    // No sync is started here, as the server refuses the request before there is a room to wait
    // for.
    auto alice = tesths::registerAndSignIn("grp-chain", transport).client;
    auto outcome = std::make_shared<Outcome>();
    CreatingGroupSettingsModel step(servicesFor(*alice, outcome));

    GateToken tron;
    tron.chain = UserWalletBlockchain::tron;
    tron.address = "TXYZtron";
    tron.name = "Tron token";
    tron.symbol = "TT";
    tron.decimals = 6;
    CreateGroupModel model;
    model.name = "Tron fans";
    model.walletToken = tron;
    // The amount is given twice, as text and in the token's smallest unit: with 6 decimals, 1
    // token is 1 x 10^6 = 1,000,000.
    model.walletTokenAmount = TokenAmount{"1", 1'000'000};

    hs->failNext("POST", "/createRoom$", 400,
                 {{"errcode", "CHAT.QUELT_UNSUPPORTED_BLOCKCHAIN"}, {"error", "Blockchain is not supported"}});
    await(step.createGroup(model));
    ASSERT_EQ(outcome->errors.size(), 1);
    // Rethrown by hand instead of through holds, because the chain is checked as well as the type.
    // The scripted answer names no chain, so "tron" can only come from the model's gate token.
    try {
        std::rethrow_exception(outcome->errors.first());
    } catch (const TokenRoomBlockchainException &e) {
        EXPECT_EQ(e.chain(), "tron");
    } catch (...) {
        ADD_FAILURE() << "not the token chain refusal";
    }
    EXPECT_FALSE(step.pendingRoomId());
    EXPECT_TRUE(outcome->opened.isEmpty());
}

TEST(GroupCreationHomeserver, TheSyncWaitGivesUpInTimeAndCreateThenFinishesTheRoom)
{
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("grp-wait", transport).client;
    auto outcome = std::make_shared<Outcome>();
    auto services = servicesFor(*alice, outcome);
    // Set before the step is built from these services. The wait is bound to run out in this test,
    // so a short limit keeps it quick.
    services.syncWaitLimit = std::chrono::milliseconds(300);
    CreatingGroupSettingsModel step(services);
    CreateGroupModel model;
    model.name = "Quiet";

    // The client does not sync: the new room never comes through.
    await(step.createGroup(model));
    ASSERT_EQ(outcome->errors.size(), 1);
    EXPECT_TRUE(holds<GroupSyncTimeoutException>(outcome->errors.first()));
    EXPECT_TRUE(outcome->opened.isEmpty());
    ASSERT_TRUE(step.pendingRoomId());
    const QString roomId = *step.pendingRoomId();

    // Once the client knows the room as joined, no further sync is needed.
    ASSERT_TRUE(syncUntil(*alice, [&] { return alice->room(roomId) != nullptr; }));
    await(step.createGroup(model));
    EXPECT_EQ(outcome->errors.size(), 1);
    EXPECT_EQ(outcome->opened, QStringList{roomId});
}

// The creation has to outlive the step that started it: the room still gets its name and photo,
// while neither callback is called.
TEST(GroupCreationHomeserver, AStepThatLeftTheScreenFinishesTheRoomButOpensNothing)
{
    matrix::QtHttpTransport transport;
    auto alice = tesths::registerAndSignIn("grp-left", transport).client;
    alice->startSync();
    auto outcome = std::make_shared<Outcome>();
    auto step = std::make_unique<CreatingGroupSettingsModel>(servicesFor(*alice, outcome));
    CreateGroupModel model;
    model.name = "Left behind";
    model.photo = groupPhoto();

    // A QCoro task starts running when it is called, so the creation is already under way when the
    // step is disposed and destroyed. The task is kept here and awaited afterwards.
    auto running = step->createGroup(model);
    step->dispose();
    step.reset(); // the step's model may go before the creation ends
    await(std::move(running));
    // With the step gone and nothing opened, no room id is at hand, so the room is looked up by
    // name. Requiring the avatar too proves the work went on past making the room.
    ASSERT_TRUE(syncUntil(*alice, [&] {
        for (auto *room : alice->rooms())
            if (room->name() == "Left behind" && !room->avatarUrl().isEmpty())
                return true;
        return false;
    }));
    alice->stopSync();
    // Leaving the screen is not a failure, so nothing is reported either.
    EXPECT_TRUE(outcome->errors.isEmpty());
    EXPECT_TRUE(outcome->opened.isEmpty());
}
