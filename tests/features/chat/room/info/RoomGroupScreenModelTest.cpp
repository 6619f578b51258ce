// The group info screen's view model over a group on the test homeserver:
// the header and member rows, quiet reloads on syncs naming the room, and a
// refused save that keeps edit mode.

#include "Await.h"
#include "HttpTransport.h"
#include "IMediaManager.h"
#include "PhotoValue.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "RoomGroupWidgetModel.h"
#include "SignedInClient.h"
#include "SynapseEverNftRoomsRepository.h"
#include "GroupScreenClients.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

// Runs the local event loop for up to ten seconds without starting a sync. It suits work the model
// already has under way; for changes that must arrive from the server the tests use syncUntil.
bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more instead of reporting the deadline, so a condition met in the last round still
    // counts as success.
    return done();
}

// A group of Alice (owner) with Bob and Carol joined and Dave and Erin
// invited; Bob may change the topic but not the name.
class RoomGroupScreenModel : public quelt::test::GroupScreenClients {
protected:
    void SetUp() override
    {
        // The order fixes the indices used later: clients[1] is Bob and clients[2] is Carol.
        signIn({"gs-alice", "gs-bob", "gs-carol", "gs-dave", "gs-erin"});
        // Bob has no entry under users and so stands at level 0: enough for the topic at 0, too
        // little for the name at 100.
        createChess(QJsonObject{{"users", QJsonObject{{alice().userId(), 100}}},
                                {"events", QJsonObject{{"m.room.name", 100}, {"m.room.topic", 0}}}});
        // Dave and Erin are left out on purpose; they stay invited, which gives the tests rows and
        // counts of both kinds.
        ASSERT_TRUE(quelt::test::joinWhenInvited({clients[1].get(), clients[2].get()}, roomId));
        // Alice's client must know all five before a screen is built, or the counts and rows would
        // depend on how far her sync had come. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_TRUE(syncUntil(alice(), [&] {
            const auto *room = alice().room(roomId);
            return room && room->members("join").size() == 3 && room->members("invite").size() == 2;
        }));
    }
};

class OnePhotoMedia final : public IMediaManager {
public:
    std::optional<Photo> next;
    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions) override
    {
        // Empties next while taking it, so one photo serves one pick and a second pick returns
        // nothing, like a gallery closed without a choice.
        auto photo = std::exchange(next, std::nullopt);
        co_return photo;
    }
    QCoro::Task<QList<Photo>> pickImages() override { co_return QList<Photo>(); }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return QList<AttachmentFile>(); }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override { co_return std::nullopt; }
};

Photo pngPhoto()
{
    Photo photo;
    photo.bytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGA"
                                         "hKmMIQAAAABJRU5ErkJggg==");
    photo.name = "p.png";
    photo.mimeType = "image/png";
    // Taken from the decoded bytes, so the size stays right if the image data is replaced.
    photo.size = photo.bytes.size();
    return photo;
}

// Keeps the order of the rows, which lets a test compare order as well as content.
QStringList userIdsOf(const QVariantList &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids << row.toMap().value("userId").toString();
    return ids;
}

} // namespace

TEST_F(RoomGroupScreenModel, ThreeJoinedAndTwoInvitedShowThreeRowsAndFiveMembers)
{
    auto screen = screenOf(alice());
    // The member list loads asynchronously; rows and counts are read once that has ended.
    ASSERT_TRUE(spinUntil([&] { return !screen->membersLoading(); }));
    EXPECT_TRUE(screen->infoLoaded());
    EXPECT_EQ(screen->roomName(), "Chess");
    EXPECT_EQ(screen->roomChar(), "C");
    // Joined and invited people both count, 3 + 2, although the screen lists no more than three
    // rows.
    EXPECT_EQ(screen->membersCount(), 5);
    EXPECT_TRUE(screen->isPrivate());
    EXPECT_EQ(screen->topic(), "Openings");
    EXPECT_TRUE(screen->inviteLink().contains(roomId)) << screen->inviteLink().toStdString();

    const auto rows = screen->memberRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(screen->moreText(), "");
    // Rows follow the room's order: whichever three come first are listed,
    // joined or invited.
    QStringList expected;
    for (const auto &member : groupParticipants(*alice().room(roomId)))
        expected << member.userId;
    // The order comes from groupParticipants rather than a fixed list, since the test does not
    // decide who comes first.
    EXPECT_EQ(userIdsOf(rows), expected.mid(0, 3));
    for (const auto &row : rows) {
        const auto map = row.toMap();
        // Compared in both directions: Alice's row must be marked as owner and no other row may
        // be. It holds whether or not she is among the three listed.
        EXPECT_EQ(map.value("isOwner").toBool(), map.value("userId") == alice().userId());
        const QString id = map.value("userId").toString();
        // Checked where one of them is among the listed three. The match is on part of the id,
        // because the full ids are not known here.
        if (id.contains("gs-dave") || id.contains("gs-erin")) {
            EXPECT_EQ(map.value("status").toString(), "invite");
        }
    }
    EXPECT_TRUE(screen->isOwner());
    EXPECT_TRUE(screen->canEdit());
    EXPECT_EQ(errors, 0);
}

TEST_F(RoomGroupScreenModel, AnotherMembersChangeReloadsQuietly)
{
    auto screen = screenOf(alice());
    ASSERT_TRUE(spinUntil([&] { return !screen->membersLoading(); }));
    bool sawLoading = false;
    // Connected after the first load has ended, so its loading state is not counted; from here on
    // any signal sent while loading sets the flag.
    QObject::connect(screen.get(), &RoomGroupWidgetModel::membersChanged, screen.get(),
                     [&] { sawLoading = sawLoading || screen->membersLoading(); });

    // Bob may write this at level 0, because the group sets the topic's level to 0.
    await(bob().setRoomState(roomId, "m.room.topic", QString(), QJsonObject{{"topic", "Endgames"}}));
    // The change comes from another client, so Alice has to sync to learn of it; spinning the
    // event loop alone would not fetch it.
    ASSERT_TRUE(syncUntil(alice(), [&] { return screen->topic() == "Endgames"; }));
    EXPECT_FALSE(sawLoading) << "a reload after a sync shows no loading state";
    EXPECT_EQ(screen->memberRows().size(), 3);
}

TEST_F(RoomGroupScreenModel, ARefusedSaveKeepsEditModeWithTheTypedValues)
{
    auto screen = screenOf(bob());
    // SetUp waited for Alice's view of the group, not Bob's, so his client syncs here until his
    // screen has its members.
    ASSERT_TRUE(syncUntil(bob(), [&] { return !screen->membersLoading(); }));
    EXPECT_FALSE(screen->isOwner());
    EXPECT_FALSE(screen->canEditName());
    // Bob may edit the topic but not the name, and one permitted field is enough to enter edit
    // mode.
    screen->openRoomEditScreen();
    EXPECT_TRUE(screen->editing());
    EXPECT_EQ(screen->nameField()->text(), "Chess");
    EXPECT_EQ(screen->topicField()->text(), "Openings");

    // Set directly on the field although canEditName is false; this is what provokes the refusal,
    // as the name needs 100 and Bob has 0.
    screen->nameField()->setText("Go");
    screen->topicField()->setText("Middlegames");
    screen->save();
    ASSERT_TRUE(spinUntil([&] { return !screen->saving(); }));
    // The typed values must survive the refusal, so the user can correct them and save again
    // without retyping.
    EXPECT_TRUE(screen->editing());
    EXPECT_EQ(screen->nameField()->text(), "Go");
    EXPECT_EQ(screen->topicField()->text(), "Middlegames");
    EXPECT_FALSE(screen->saveError().isEmpty());
    EXPECT_EQ(errors, 1);

    // With a name left unchanged the topic goes through and edit mode ends.
    screen->nameField()->setText("Chess");
    // The name equals the room's again and must not be sent: a write of it by Bob would be refused
    // whatever its value.
    screen->save();
    ASSERT_TRUE(spinUntil([&] { return !screen->saving(); }));
    EXPECT_FALSE(screen->editing());
    // Leaving edit mode empties the fields; opening it again fills them from the room, as seen
    // above.
    EXPECT_EQ(screen->nameField()->text(), "");
    ASSERT_TRUE(syncUntil(bob(), [&] { return screen->topic() == "Middlegames"; }));
}

TEST_F(RoomGroupScreenModel, PictureFieldGoesToTheGalleryThenThePictureScreenAndDeleteThenPhotoUploads)
{
    auto screen = screenOf(alice());
    auto media = std::make_shared<OnePhotoMedia>();
    screen->setMediaManager(media);
    ASSERT_TRUE(spinUntil([&] { return !screen->membersLoading(); }));
    screen->openRoomEditScreen();

    // No picture yet: a tap opens the gallery; the pick goes to the crop editor.
    QList<QVariant> picked;
    int screens = 0;
    QObject::connect(screen.get(), &RoomGroupWidgetModel::photoPicked, screen.get(),
                     [&](const QVariant &p) { picked << p; });
    QObject::connect(screen.get(), &RoomGroupWidgetModel::pictureScreenRequested, screen.get(),
                     [&](const QString &, const QString &, const QString &key) {
                         ++screens;
                         EXPECT_EQ(key, "confirm_delete_room_photo_title");
                     });
    // Has to be set before choosePhoto, which takes whatever is waiting here.
    media->next = pngPhoto();
    screen->choosePhoto();
    ASSERT_TRUE(spinUntil([&] { return picked.size() == 1; }));
    EXPECT_EQ(screens, 0);
    // Plays the part of the crop editor by returning the pick uncropped. The photo counts as
    // picked from this step on.
    screen->photoCropped(picked.first());
    EXPECT_TRUE(screen->hasPickedPhoto());
    EXPECT_TRUE(screen->fieldHasPicture());
    // With a photo the next tap opens the picture screen instead.
    screen->choosePhoto();
    // Read straight after the call, with no spinning: the request for the picture screen is
    // emitted within choosePhoto.
    EXPECT_EQ(screens, 1);

    // Delete, then a new photo: the new photo is what the save uploads.
    screen->pictureDeleted();
    // The delete is a pending mark until the save. It also drops the photo picked before, which is
    // why the field has no picture now.
    EXPECT_TRUE(screen->deletePicture());
    EXPECT_FALSE(screen->fieldHasPicture());
    // Closing with a new photo cancels the pending delete; if both were kept, the save could
    // remove the picture instead of uploading the new one.
    screen->pictureScreenClosed(PhotoValue::wrap(pngPhoto()));
    EXPECT_FALSE(screen->deletePicture());
    EXPECT_TRUE(screen->hasPickedPhoto());
    screen->save();
    ASSERT_TRUE(spinUntil([&] { return !screen->saving(); }));
    EXPECT_FALSE(screen->editing());
    // Asked from the server directly, so the check does not depend on Alice having synced her own
    // change.
    const auto avatar = await(alice().getRoomState(roomId, "m.room.avatar", QString()));
    EXPECT_TRUE(avatar.value("url").toString().startsWith("mxc://"));
    EXPECT_EQ(errors, 0);
}

namespace {

// The wallet's reading of collections: named ones by address, the others
// come back with their address only.
class Collections final : public INftRoomRepository {
public:
    QHash<QString, QString> names;
    QCoro::Task<NftRoomCollection> nftCollection(QString address, std::optional<QString> joinHint) override
    {
        // The name starts out unset and is filled for addresses listed in names, so an unlisted
        // collection leads the screen to fall back to its address.
        NftRoomCollection found{address, std::nullopt, std::nullopt, joinHint};
        if (names.contains(address))
            found.name = names.value(address);
        co_return found;
    }
    QCoro::Task<std::optional<NftRoomCollection>> roomNftCollection(const matrix::Room &) override
    {
        co_return std::nullopt;
    }
    std::optional<NftRoomCollection> cachedNftCollection(const QString &, std::optional<QString>) const override
    {
        // Nothing is ever cached, so a name can reach the repository through nftCollection alone.
        return std::nullopt;
    }
};

} // namespace

TEST_F(RoomGroupScreenModel, TheNftRowShowsTheListedCollectionByNameElseByAddress)
{
    await(alice().setRoomState(roomId, "chat.quelt.nft", QString(),
                               QJsonObject{{"collection", "0:c011"}, {"join_hint", ""}}));
    ASSERT_TRUE(syncUntil(alice(), [&] { return alice().room(roomId)->stateEvent("chat.quelt.nft"); }));

    struct Case {
        const char *what;
        bool withRepository;
        QHash<QString, QString> names;
        QString shown;
    };
    // Each row gives the repository switch, the known names and the text shown. Without a
    // repository even the address is missing, so the expected name is empty.
    const QList<Case> cases{{"named collection", true, {{"0:c011", "Chess Pieces"}}, "Chess Pieces"},
                            {"collection without a name", true, {}, "0:c011"},
                            {"no NFT-rooms repository", false, {}, ""}};
    for (const Case &c : cases) {
        auto collections = std::make_shared<Collections>();
        collections->names = c.names;
        QPointer<MatrixClient> client = &alice();
        auto repository = std::make_shared<SynapseEverNftRoomsRepository>(
            [client] {
                QList<const matrix::Room *> rooms;
                for (const matrix::Room *room : client->rooms())
                    rooms << room;
                return rooms;
            },
            collections, nullptr);
        // The repository resolves collections asynchronously. Waiting here lets the screen find
        // the room at init(), after which the checks run without another wait.
        ASSERT_TRUE(spinUntil([&] { return repository->getNftRoom(roomId).has_value(); })) << c.what;

        RoomGroupModel::Services services;
        services.client = &alice();
        services.roomId = roomId;
        if (c.withRepository)
            services.nftRooms = repository;
        RoomGroupWidgetModel screen(std::make_shared<RoomGroupModel>(std::move(services)), {});
        screen.init();
        // True in all three cases, also without a repository, so it has to rest on the room's own
        // state event.
        EXPECT_TRUE(screen.isNftRoom()) << c.what;
        EXPECT_EQ(screen.nftCollection().value("name").toString(), c.shown) << c.what;
    }
}

TEST_F(RoomGroupScreenModel, TheTokenGateReadsVenomForEverscaleOnAVenomNetworkAndDropsNonHttpsIcons)
{
    // 1000 at 3 decimals is 1, the same as amountStr, so the row reads "1 EVT" with the symbol
    // added.
    const QJsonObject gate{{"token_address", "0:abc"}, {"blockchain", "everscale"}, {"amount", "1000"},
                           {"amountStr", "1"}, {"decimals", 3}, {"name", "Ever Token"}, {"symbol", "EVT"},
                           {"iconUrl", "http://icons.example/evt.png"}};
    await(alice().setRoomState(roomId, "chat.quelt.room.token", QString(), gate));
    ASSERT_TRUE(syncUntil(alice(), [&] { return alice().room(roomId)->stateEvent("chat.quelt.room.token"); }));
    for (const bool venom : {true, false}) {
        RoomGroupModel::Services services;
        services.client = &alice();
        services.roomId = roomId;
        // The same event is read under both answers: "everscale" becomes "venom" when this returns
        // true and stays as written when it returns false.
        services.isVenom = [venom] { return venom; };
        RoomGroupWidgetModel screen(std::make_shared<RoomGroupModel>(std::move(services)), {});
        screen.init();
        const auto row = screen.tokenGate();
        EXPECT_EQ(row.value("chain").toString(), venom ? "venom" : "everscale");
        EXPECT_EQ(row.value("amount").toString(), "1 EVT");
        EXPECT_EQ(row.value("iconUrl").toString(), "") << "a plain-http icon is not fetched";
        EXPECT_TRUE(screen.isTokenRoom());
    }
}
