#include "NftRoomRepository.h"
#include "SynapseEverNftRoomsRepository.h"

#include "Await.h"
#include "QtGTestPrinters.h"
#include "FakeNftCollectionReader.h"
#include "RecordingEverErrorHandler.h"
#include "Room.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::FakeNftCollectionReader;

QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

// The room's NFT gate as its state event.
void setGate(matrix::Room &room, const QJsonObject &content)
{
    const QJsonObject json{{"type", "chat.quelt.nft"}, {"state_key", ""},        {"content", content},
                           {"sender", "@bob:x"},      {"origin_server_ts", 1000}, {"event_id", "$gate-" + room.id()}};
    room.setState(*matrix::MatrixEvent::fromJson(json, room.id(), matrix::MatrixEvent::Shape::Room));
}

QString describe(const NftRoomCollection &c)
{
    const auto text = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); };
    return QStringList{c.address, text(c.name), text(c.previewUrl), text(c.joinHint)}.join(QLatin1Char('|'));
}

struct MetadataCase {
    const char *name;
    const char *metadata;
    const char *expected; // nullptr: the lookup fails
};

const MetadataCase metadataCases[] = {
    {"NameAndPreview", R"({"name":"Punks","preview":{"source":"https://p.example/1.png","mimetype":"image/png"}})",
     "0:c|Punks|https://p.example/1.png|hint"},
    {"Empty", "{}", "0:c|-|-|hint"},
    {"NullsCountAsAbsent", R"({"name":null,"preview":null})", "0:c|-|-|hint"},
    {"PreviewWithoutSource", R"({"name":"P","preview":{}})", "0:c|P|-|hint"},
    {"NumericName", R"({"name":7})", nullptr},
    {"NumericSource", R"({"name":"P","preview":{"source":1}})", nullptr},
    {"PreviewAsText", R"({"preview":"https://p.example/1.png"})", nullptr},
    {"NameAsList", R"({"name":["P"]})", nullptr},
};

class NftMetadataTest : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(NftMetadataTest, MetadataGivesNameAndPreviewOrFails)
{
    const MetadataCase &c = GetParam();
    auto reader = std::make_shared<FakeNftCollectionReader>();
    reader->metadata.insert(QStringLiteral("0:c"), parse(c.metadata));
    NftRoomRepository repository(reader);
    if (!c.expected) {
        EXPECT_THROW(test::await(repository.nftCollection(QStringLiteral("0:c"), QStringLiteral("hint"))),
                     NftCollectionFormatException);
        EXPECT_FALSE(repository.cachedNftCollection(QStringLiteral("0:c"), std::nullopt)) << "nothing malformed is cached";
        return;
    }
    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:c"), QStringLiteral("hint")))),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, NftMetadataTest, ::testing::ValuesIn(metadataCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NftRoomRepository, CachesNameAndPreviewButAnswersWithTheJoinHintAsked)
{
    auto reader = std::make_shared<FakeNftCollectionReader>();
    reader->metadata.insert(QStringLiteral("0:c"), parse(R"({"name":"Punks","preview":{"source":"https://p"}})"));
    NftRoomRepository repository(reader);

    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:c"), QStringLiteral("Buy one")))),
              QStringLiteral("0:c|Punks|https://p|Buy one"));
    // Another room gated by the same collection has its own hint, or none.
    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:c"), QStringLiteral("Ask Bob")))),
              QStringLiteral("0:c|Punks|https://p|Ask Bob"));
    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:c")))), QStringLiteral("0:c|Punks|https://p|-"));
    EXPECT_EQ(reader->reads, QStringList{QStringLiteral("0:c")}) << "the contract is read once";
    EXPECT_EQ(describe(*repository.cachedNftCollection(QStringLiteral("0:c"), QStringLiteral("h"))),
              QStringLiteral("0:c|Punks|https://p|h"));
}

TEST(NftRoomRepository, AnUnreadableContractIsReadAgainNextTime)
{
    auto reader = std::make_shared<FakeNftCollectionReader>();
    NftRoomRepository repository(reader);
    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:gone"), QStringLiteral("h")))),
              QStringLiteral("0:gone|-|-|h"));
    EXPECT_FALSE(repository.cachedNftCollection(QStringLiteral("0:gone"), std::nullopt));
    reader->metadata.insert(QStringLiteral("0:gone"), parse(R"({"name":"Back"})"));
    EXPECT_EQ(describe(test::await(repository.nftCollection(QStringLiteral("0:gone")))), QStringLiteral("0:gone|Back|-|-"));
    EXPECT_EQ(reader->reads.size(), 2);

    // Without the wallet's getter nothing is readable, and nothing fails.
    NftRoomRepository withoutWallet(std::make_shared<UnreadableNftCollectionReader>());
    EXPECT_EQ(describe(test::await(withoutWallet.nftCollection(QStringLiteral("0:x"), QStringLiteral("h")))),
              QStringLiteral("0:x|-|-|h"));
}

TEST(NftRoomRepository, RoomLookupReadsTheRoomsGate)
{
    auto reader = std::make_shared<FakeNftCollectionReader>();
    reader->metadata.insert(QStringLiteral("0:c"), parse(R"({"name":"Punks"})"));
    NftRoomRepository repository(reader);

    matrix::Room plain(QStringLiteral("!plain:x"));
    EXPECT_FALSE(test::await(repository.roomNftCollection(plain)));

    matrix::Room gated(QStringLiteral("!gated:x"));
    setGate(gated, {{"collection", "0:c"}});
    EXPECT_EQ(describe(*test::await(repository.roomNftCollection(gated))), QStringLiteral("0:c|Punks|-|"))
        << "a gate without join_hint gives the empty hint";

    matrix::Room hinted(QStringLiteral("!hinted:x"));
    setGate(hinted, {{"collection", "0:c"}, {"join_hint", "Mint at x"}});
    EXPECT_EQ(describe(*test::await(repository.roomNftCollection(hinted))), QStringLiteral("0:c|Punks|-|Mint at x"));
}

// ---- the list of NFT-gated rooms ----

class NftRoomsListTest : public ::testing::Test {
protected:
    matrix::Room &addRoom(const QString &id, const std::optional<QJsonObject> &gate)
    {
        rooms.push_back(std::make_unique<matrix::Room>(id));
        if (gate)
            setGate(*rooms.back(), *gate);
        return *rooms.back();
    }
    SynapseEverNftRoomsRepository::RoomSource source()
    {
        return [this] {
            QList<const matrix::Room *> list;
            for (const auto &room : rooms)
                list << room.get();
            return list;
        };
    }
    static QString describe(const QList<NftRoom> &list)
    {
        QStringList items;
        for (const NftRoom &room : list) {
            QStringList collections;
            for (const auto &c : room.collections)
                collections << quelt::describe(c);
            items << room.roomId + QLatin1Char('=') + collections.join(QLatin1Char('+'));
        }
        return items.join(QLatin1Char(','));
    }

    std::vector<std::unique_ptr<matrix::Room>> rooms;
    std::shared_ptr<FakeNftCollectionReader> reader = std::make_shared<FakeNftCollectionReader>();
    std::shared_ptr<NftRoomRepository> collections = std::make_shared<NftRoomRepository>(reader);
    std::shared_ptr<test::RecordingEverErrorHandler> errors = std::make_shared<test::RecordingEverErrorHandler>();
};

TEST_F(NftRoomsListTest, ListsGatedRoomsInTheClientsOrderAndKeepsItOnFailure)
{
    reader->metadata.insert(QStringLiteral("0:a"), parse(R"({"name":"A"})"));
    addRoom(QStringLiteral("!1:x"), QJsonObject{{"collection", "0:a"}, {"join_hint", "h1"}});
    addRoom(QStringLiteral("!plain:x"), std::nullopt);
    addRoom(QStringLiteral("!bad:x"), QJsonObject{{"collection", 5}});
    addRoom(QStringLiteral("!2:x"), QJsonObject{{"collection", "0:unread"}});

    SynapseEverNftRoomsRepository repository(source(), collections, errors);
    // The constructor's fetch runs without a wait here (the reader answers at once).
    EXPECT_EQ(describe(repository.nftRooms()), QStringLiteral("!1:x=0:a|A|-|h1,!2:x=0:unread|-|-|"));
    EXPECT_EQ(repository.getNftRoom(QStringLiteral("!2:x"))->collections.first().address, QStringLiteral("0:unread"));
    EXPECT_FALSE(repository.getNftRoom(QStringLiteral("!plain:x")));

    // A malformed collection fails the whole fetch: the list stays.
    reader->metadata.insert(QStringLiteral("0:unread"), parse(R"({"name":1})"));
    addRoom(QStringLiteral("!3:x"), QJsonObject{{"collection", "0:a"}});
    test::await(repository.fetchNftRooms());
    EXPECT_EQ(describe(repository.nftRooms()), QStringLiteral("!1:x=0:a|A|-|h1,!2:x=0:unread|-|-|"));
    ASSERT_EQ(errors->entries.size(), 1);
    EXPECT_EQ(errors->entries.first().where, QStringLiteral("SynapseEverNftRoomsRepository.fetchNftRooms"));
}

TEST_F(NftRoomsListTest, AddedRoomsAreListedOnceAndSurviveALaterFetch)
{
    SynapseEverNftRoomsRepository repository(source(), collections, errors);
    EXPECT_TRUE(repository.nftRooms().isEmpty());
    NftRoomCollection mine{QStringLiteral("0:mine"), QStringLiteral("Mine"), QStringLiteral("https://m"), QString()};
    repository.addNftRoom(mine, QStringLiteral("!new:x"));
    repository.addNftRoom(NftRoomCollection{QStringLiteral("0:other"), {}, {}, QString()}, QStringLiteral("!new:x"));
    EXPECT_EQ(describe(repository.nftRooms()), QStringLiteral("!new:x=0:mine|Mine|https://m|"));

    addRoom(QStringLiteral("!1:x"), QJsonObject{{"collection", "0:a"}});
    test::await(repository.fetchNftRooms());
    EXPECT_EQ(describe(repository.nftRooms()), QStringLiteral("!1:x=0:a|-|-|,!new:x=0:mine|Mine|https://m|"));
}

} // namespace
} // namespace quelt
