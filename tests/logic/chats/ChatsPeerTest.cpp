// The chat data with an independent member in an encrypted room: matrix-nio
// (with libolm) reads the files our queue sends, in order and grouped, and
// sends messages, thread replies and edits that our rows and read markers
// follow. Against the test homeserver, or the server named by
// QUELT_TEST_HOMESERVER.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "ChatSendingManager.h"
#include "ClientChatListSource.h"
#include "ClientInternals.h"
#include "ClientOutgoingRooms.h"
#include "ClientTimelineSource.h"
#include "Clock.h"
#include "FakeOutgoingRooms.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "S.h"
#include "Timeline.h"
#include "TimelineController.h"
#include "e2ee/Encryption.h"

#include "Await.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::MatrixClient;

namespace {

class ChatsPeerTest : public test::NioPeerFixture {
protected:
    void SetUp() override
    {
        NioPeerFixture::SetUp();
        if (IsSkipped())
            return;
        S::load(QStringLiteral("en"));
        ASSERT_NO_FATAL_FAILURE(signInUsWithStore("chatpeer"));
        client = me.client.get();
        ASSERT_NO_FATAL_FAILURE(registerPeer("chatnio"));
        matrix::CreateRoomRequest create;
        create.initialState.append({"m.room.encryption", QString(), {{"algorithm", "m.megolm.v1.aes-sha2"}}});
        ASSERT_NO_FATAL_FAILURE(openRoom(create));
        ASSERT_TRUE(syncUntil([&] {
            const auto *room = client->room(roomId);
            const auto member = room ? room->member(peerUser) : std::nullopt;
            const auto *encryption = matrix::ClientInternals::encryption(*client);
            return member && member->membership == "join" && encryption && !encryption->needsDeviceKeysUpload();
        }));
        settings = std::make_shared<AppSettingsRepository>(
            std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    }

    void TearDown() override
    {
        if (client)
            client->stopSync();
    }

    bool syncUntil(const std::function<bool()> &done) { return test::syncingUntil(*client, done); }

    MatrixClient *client = nullptr;
    std::shared_ptr<AppSettingsRepository> settings;
};

AttachmentFile file(const QString &name)
{
    MediaFile f;
    f.name = name;
    f.mimeType = "application/octet-stream";
    f.bytes = "bytes of " + name.toUtf8();
    f.size = f.bytes.size();
    return f;
}

TEST_F(ChatsPeerTest, ThePeerReadsOurGroupedFilesAndTheText)
{
    MatrixClient *active = client;
    ChatSendingManager manager(std::make_shared<ClientOutgoingRooms>([active] { return active; }),
                               std::make_shared<quelt::test::FakeMediaManager>(), Clock::system());
    ChatSendingManager::SendOptions options;
    options.files = {file("one.bin"), file("two.bin"), file("three.bin")};
    manager.sendMessage(roomId, "three files", options);

    QJsonObject seen[3];
    const QStringList names{"one.bin", "two.bin", "three.bin"};
    for (int i = 0; i < 3; ++i) {
        seen[i] = peer.call("wait_file", {{"room_id", roomId}, {"name", names[i]}});
        ASSERT_OK(seen[i]);
        EXPECT_TRUE(seen[i].value("decrypted").toBool());
        EXPECT_EQ(QByteArray::fromBase64(seen[i].value("data").toString().toLatin1()), "bytes of " + names[i].toUtf8());
    }
    EXPECT_EQ(seen[0].value("group_event_id").toString(), "");
    EXPECT_EQ(seen[1].value("group_event_id").toString(), seen[0].value("event_id").toString());
    EXPECT_EQ(seen[2].value("group_event_id").toString(), seen[0].value("event_id").toString());
    ASSERT_OK(peer.call("wait_text", {{"room_id", roomId}, {"body", "three files"}}));

    // Sent in that order: our own timeline lists them so.
    ASSERT_TRUE(syncUntil([&] {
        int n = 0;
        for (const auto &event : client->room(roomId)->timeline())
            n += event.type == "m.room.message" || event.type == "m.room.encrypted";
        return n >= 4;
    }));
    QStringList order;
    for (const auto &event : client->room(roomId)->timeline())
        if (event.type == "m.room.message")
            order << event.content.value("body").toString();
    EXPECT_EQ(order, (QStringList{"one.bin", "two.bin", "three.bin", "three files"}));
}

TEST_F(ChatsPeerTest, RowsAndReadMarkersFollowThePeersEncryptedMessages)
{
    AllChatsProvider provider(std::make_shared<ClientChatListSource>(*client), settings);
    auto row = [&]() -> const ChatItemRoomModel * {
        for (const auto &item : provider.items())
            if (item.roomId == roomId)
                return &item;
        return nullptr;
    };
    const QJsonObject first = peer.call("send_text", {{"room_id", roomId}, {"body", "secret hello"}});
    ASSERT_OK(first);
    const QString firstId = first.value("event_id").toString();
    ASSERT_TRUE(syncUntil([&] { return row() && row()->messageText == "secret hello"; }))
        << (row() && row()->messageText ? row()->messageText->toStdString() : std::string("no row"));

    // A thread reply leaves the row's event alone.
    ASSERT_OK(peer.call("send_content",
                        {{"room_id", roomId},
                         {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "threaded"},
                                                 {"m.relates_to", QJsonObject{{"rel_type", "m.thread"},
                                                                              {"event_id", firstId}}}}}}));
    ASSERT_TRUE(syncUntil([&] { return row()->unreadText.value_or("") == "2"; }));
    EXPECT_EQ(row()->lastEvent->eventId, firstId);

    // An edit newer than its message shows.
    const QJsonObject edit = peer.call(
        "send_content",
        {{"room_id", roomId},
         {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "* secret edited"},
                                 {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "secret edited"}}},
                                 {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", firstId}}}}}});
    ASSERT_OK(edit);
    ASSERT_TRUE(syncUntil([&] { return row()->lastEvent && row()->lastEvent->eventId == edit.value("event_id").toString(); }));

    // The open conversation marks the main timeline read once in front.
    TimelineController controller(std::make_shared<ClientTimelineSource>(*client));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    quelt::test::await(controller.initTimeline(roomId));
    controller.timelineStateInitComplete();
    EXPECT_FALSE(controller.isReadMarkerRequestInFlight());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(syncUntil([&] { return client->room(roomId)->readReceipt(client->userId()) == firstId; }))
        << client->room(roomId)->readReceipt(client->userId()).toStdString();
}

} // namespace
