// End-to-end encryption with an independent client. matrix-nio (with
// libolm) first proves that the homeserver carries everything encrypted
// rooms need, by talking to itself; then it and our client each read the
// other's encrypted messages and files. Against the test homeserver, or the
// server named by QUELT_TEST_HOMESERVER.

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "MatrixClient.h"
#include "e2ee/Encryption.h"
#include "NioPeer.h"
#include "TaskRunner.h"

#include "Clock.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::tesths::HomeserverEnv;

namespace {

// The key is taken by value because a coroutine keeps by-value parameters in its own frame; a
// reference could dangle once the caller's argument is gone.
QCoro::Task<QByteArray> keyTask(QByteArray key)
{
    co_return key;
}

// A missing "ok" reads as false, so an answer without one fails too. Built on ASSERT_TRUE, it
// returns from the enclosing function on failure and therefore fits only functions returning void.
// More text can be streamed after it, as the rotation test does with the message body.
#define ASSERT_OK(answer) ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

// The Id128 form is 32 hex digits without dashes, of which ten are kept: "nioa" gives a name of 14
// characters. The random part keeps names from clashing on a server that still holds users of
// earlier runs. Only that part is lower-cased, so a prefix has to be lower-case already.
QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
}

QByteArray fileBytes(int size)
{
    // The array can start uninitialized because the loop below writes every byte. The upper bound
    // of bounded() is exclusive, so the values run from 0 to 255.
    QByteArray data(size, Qt::Uninitialized);
    for (auto &byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// The peer's commands and answers are JSON, which cannot hold raw bytes. The text is a third
// longer than the data: 70,000 bytes become 93,336 characters.
QString base64(const QByteArray &data) { return QString::fromLatin1(data.toBase64()); }

// Returns the encoded PNG file, not the pixels, so tests can compare it byte for byte with what
// arrives. The buffer writes into the local array, which is declared before it and so outlives it.
QByteArray pngOf(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

class NioPeerTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running when nio cannot be used. GTEST_SKIP returns
    // from this function alone, so a fixture that calls it has to look at IsSkipped() itself.
    void SetUp() override
    {
        const QString reason = NioPeer::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // A fresh nio user signed in on its own device; with `existingUser`, one
    // more device of that user.
    std::unique_ptr<NioPeer> startPeer(const char *prefix, QJsonObject *identity = nullptr,
                                       const QString &existingUser = {})
    {
        // The function returns a pointer, so it cannot use the ASSERT macros: each failure is
        // recorded with ADD_FAILURE and reported as null, which callers must check before using
        // the peer.
        auto peer = std::make_unique<NioPeer>();
        if (!peer->start()) {
            ADD_FAILURE() << "the nio peer did not start";
            return nullptr;
        }
        // The user is registered exactly when no existing one is named; otherwise the prefix is
        // ignored. The password is the same for every peer, which is what lets a second device
        // sign in to an account that an earlier call registered.
        const QJsonObject login = peer->call(
            QStringLiteral("login"),
            {{"base_url", HomeserverEnv::instance().baseUrl().toString()},
             {"user", existingUser.isEmpty() ? uniqueName(prefix) : existingUser},
             {"password", QStringLiteral("nio-peer-password")},
             {"register", existingUser.isEmpty()},
             {"device_name", QStringLiteral("nio")}});
        if (!login.value("ok").toBool()) {
            ADD_FAILURE() << login.value("error").toString().toStdString();
            return nullptr;
        }
        // The login answer carries the "user_id" and "device_id" that tests compare later. It is
        // left untouched on failure.
        if (identity)
            *identity = login;
        return peer;
    }
};

// Neither side here is our client, so a failure points at the server or the nio setup rather than
// at our encryption. The other tests build on the same peer commands.
TEST_F(NioPeerTest, TwoNioClientsReadEachOthersEncryptedMessagesAndFiles)
{
    QJsonObject aliceId;
    QJsonObject bobId;
    auto alice = startPeer("nioa", &aliceId);
    auto bob = startPeer("niob", &bobId);
    ASSERT_TRUE(alice && bob);
    const QString bobUser = bobId.value("user_id").toString();

    const QJsonObject created = alice->call("create_room", {{"invite", QJsonArray{bobUser}}, {"encrypted", true}});
    ASSERT_OK(created);
    const QString roomId = created.value("room_id").toString();
    ASSERT_OK(bob->call("join", {{"room_id", roomId}}));
    // Bob's own join answer says nothing about what Alice has synced. She waits to see him as a
    // member, so that the key of her first message is shared with a member list that includes him.
    ASSERT_OK(alice->call("wait_joined", {{"room_id", roomId}, {"user_id", bobUser}}));

    ASSERT_OK(alice->call("send_text", {{"room_id", roomId}, {"body", "hello from alice"}}));
    const QJsonObject seen = bob->call("wait_text", {{"room_id", roomId}, {"body", "hello from alice"}});
    ASSERT_OK(seen);
    EXPECT_EQ(seen.value("sender").toString(), aliceId.value("user_id").toString());
    // Finding the body is not enough, since an unencrypted message would match as well. The flag
    // shows that the event arrived encrypted and was opened.
    EXPECT_TRUE(seen.value("decrypted").toBool());

    ASSERT_OK(bob->call("send_text", {{"room_id", roomId}, {"body", "hello from bob"}}));
    const QJsonObject reply = alice->call("wait_text", {{"room_id", roomId}, {"body", "hello from bob"}});
    ASSERT_OK(reply);
    EXPECT_TRUE(reply.value("decrypted").toBool());

    const QByteArray report = fileBytes(70'000);
    ASSERT_OK(bob->call("send_file", {{"room_id", roomId}, {"name", "report.bin"},
                                      {"mimetype", "application/octet-stream"}, {"data", base64(report)}}));
    const QJsonObject file = alice->call("wait_file", {{"room_id", roomId}, {"name", "report.bin"}});
    ASSERT_OK(file);
    EXPECT_TRUE(file.value("decrypted").toBool());
    EXPECT_EQ(QByteArray::fromBase64(file.value("data").toString().toLatin1()), report);
}

// Our client and a nio peer in one encrypted room: ours creates it and
// invites the peer.
class E2eeCrossTest : public NioPeerTest {
protected:
    // The order matters: the pickle key must exist before makeClient() copies it, and the peer
    // must have signed in before the room is created, because the invitation needs its user id.
    // When this returns normally, both sides are joined, our sync loop is running and our device
    // keys are published.
    void SetUp() override
    {
        NioPeerTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so without this check the
        // set-up would go on and try to start a peer that is unavailable.
        if (IsSkipped())
            return;
        const auto user = HomeserverEnv::instance().registerUser("e2eq");
        ASSERT_FALSE(user.userId.isEmpty());
        m_pickle = QUuid::createUuid().toByteArray();
        // Cuts the localpart out of the full user id: in "@ab:host" the colon is at index 3, so
        // mid(1, 2) gives "ab".
        m_localpart = user.userId.mid(1, user.userId.indexOf(':') - 1);
        m_password = user.password;
        client = makeClient();
        runTask(client->loginWithPassword(m_localpart, m_password, "Quelt"));

        peer = startPeer("e2en", &peerIdentity);
        ASSERT_TRUE(peer);
        peerUser = peerIdentity.value("user_id").toString();

        roomId = createRoomWithPeer();
        ASSERT_OK(peer->call("join", {{"room_id", roomId}}));
        // The peer's answer proves the join on the server only. Our client learns of it through
        // sync, and peerIs() reads our client's state.
        ASSERT_TRUE(syncUntil([&] { return peerIs(roomId, QStringLiteral("join")); }))
            << "our client never saw the peer join";
        // The peer shares room keys only with devices whose keys it can
        // fetch, so ours must have published them first.
        ASSERT_TRUE(syncUntil([&] {
            const auto *encryption = quelt::matrix::ClientInternals::encryption(*client);
            return encryption && !encryption->needsDeviceKeysUpload();
        })) << "our client never published its device keys";
    }

    void TearDown() override
    {
        // TearDown() also runs after a skip or a failed set-up, when there may be no client yet.
        if (client)
            client->stopSync();
    }

    // An encrypted room of ours with the peer invited (history shared with
    // members, invited ones included).
    QString createRoomWithPeer(QJsonObject encryption = {{"algorithm", "m.megolm.v1.aes-sha2"}})
    {
        CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.invite = {peerUser};
        // Encryption is part of the room's initial state, so there is no moment at which a message
        // could go out in plain text. The tests pass their own content here to change the rotation
        // settings.
        create.initialState.append({QStringLiteral("m.room.encryption"), QString(), encryption});
        const QString created = runTask(client->createRoom(create));
        // Waits until our client knows the room, its encryption and the peer's membership, since
        // sending depends on that state. It is an EXPECT because the function returns a value:
        // after a timeout the room id is still returned.
        EXPECT_TRUE(syncUntil([&] { return peerIs(created, QStringLiteral("invite")) || peerIs(created, QStringLiteral("join")); }))
            << "our client never saw its own room";
        return created;
    }

    // Whether our client sees the peer with that membership in an encrypted room.
    bool peerIs(const QString &id, const QString &membership) const
    {
        const Room *room = client->room(id);
        // A room not yet synced, or not yet known to be encrypted, counts as "not yet" rather than
        // as an error, so this can be polled from syncUntil().
        if (!room || !room->isEncrypted())
            return false;
        const auto members = room->members(membership);
        return std::any_of(members.begin(), members.end(), [&](const RoomMember &m) { return m.userId == peerUser; });
    }

    // Our client on the account's store; a second call after the first
    // client is gone is a restart of the app.
    std::unique_ptr<MatrixClient> makeClient(const QString &storeFile = QStringLiteral("e2eq.db"))
    {
        MatrixClientConfig config;
        config.clientName = QStringLiteral("e2eq");
        config.syncLongPoll = 2s;
        // Stands in for the secure store's key of this account.
        config.pickleKey = [pickle = m_pickle](QString) { return keyTask(pickle); };
        // The file name decides who the client is: the same name with the same store key continues
        // the earlier device, while another name starts with an empty store and becomes a new
        // device at login.
        auto made = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(),
                                                   MatrixStore::open(m_dir.filePath(storeFile), "key-e2eq"));
        made->setHomeserver(HomeserverEnv::instance().baseUrl());
        return made;
    }

    // Lets our client's sync loop run until `predicate` holds.
    template <typename Predicate>
    bool syncUntil(Predicate predicate)
    {
        // The loop is started only if it is not running and is left running afterwards, so later
        // waits and sends go on receiving updates.
        if (!client->isSyncing())
            client->startSync();
        // qWaitFor() processes events between checks, which is what lets network replies arrive.
        // It gives up with false after 30 seconds, so callers have to check the result.
        return QTest::qWaitFor(predicate, 30'000);
    }

    // An event that could not be decrypted does not have the type m.room.message, so a match also
    // proves decryption. Files are found by their name, which is their body. The pointer leads
    // into the room's timeline: use it at once or copy from it, because further syncing may change
    // the timeline.
    const MatrixEvent *messageWithBody(const QString &body) const
    {
        const Room *room = client->room(roomId);
        if (!room)
            return nullptr;
        for (const auto &event : room->timeline())
            if (event.type == QLatin1String("m.room.message") && event.content.value("body").toString() == body)
                return &event;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the client goes before the transport it uses and
    // before the directory that holds its store. Keep these two ahead of it.
    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    QByteArray m_pickle;
    QString m_localpart;
    QString m_password;
    std::unique_ptr<MatrixClient> client;
    std::unique_ptr<NioPeer> peer;
    QJsonObject peerIdentity;
    QString peerUser;
    QString roomId;
};

TEST_F(E2eeCrossTest, OurEncryptedMessageAndFileOpenInTheIndependentClient)
{
    runTask(client->sendMessage(roomId, {"a secret from quelt", {}, "m.text", {}, {}}));
    const QJsonObject seen = peer->call("wait_text", {{"room_id", roomId}, {"body", "a secret from quelt"}});
    ASSERT_OK(seen);
    EXPECT_TRUE(seen.value("decrypted").toBool()) << "the message went out unencrypted";
    EXPECT_EQ(seen.value("sender").toString(), client->userId());

    const QByteArray notes = fileBytes(50'000);
    runTask(client->sendFile(roomId, {notes, "notes.bin", "application/octet-stream", std::nullopt, {}, {}, {}}));
    const QJsonObject file = peer->call("wait_file", {{"room_id", roomId}, {"name", "notes.bin"}});
    ASSERT_OK(file);
    EXPECT_TRUE(file.value("decrypted").toBool());
    // An encrypted attachment is described under "file" in the event; a plain "url" would mean
    // that the upload could be read without a key.
    EXPECT_FALSE(file.value("has_plain_url").toBool());
    EXPECT_EQ(QByteArray::fromBase64(file.value("data").toString().toLatin1()), notes);

    // A picture carries its thumbnail encrypted under a key of its own.
    const QByteArray picture = pngOf(1200, 600);
    runTask(client->sendFile(roomId, {picture, "view.png", "image/png", std::nullopt, {}, {}, {}}));
    const QJsonObject image = peer->call("wait_file", {{"room_id", roomId}, {"name", "view.png"}});
    ASSERT_OK(image);
    EXPECT_EQ(image.value("msgtype").toString(), "m.image");
    EXPECT_FALSE(image.value("has_plain_url").toBool());
    EXPECT_EQ(QByteArray::fromBase64(image.value("data").toString().toLatin1()), picture);
    QImage thumbnail;
    // Loading fails on empty data, so a thumbnail that is missing or was not decrypted stops the
    // test here, before its size is looked at.
    ASSERT_TRUE(thumbnail.loadFromData(QByteArray::fromBase64(image.value("thumbnail").toString().toLatin1())));
    // The picture is 1200 by 600, so scaling its longer side to the limit leaves the shorter one
    // at half of it.
    EXPECT_EQ(thumbnail.size(), QSize(kMaxThumbnailSide, kMaxThumbnailSide / 2));
}

// A file sent from disk goes out as it is read (encrypted piece by piece in
// an encrypted room): the independent client reads back exactly the file,
// in an encrypted room and in a plain one.
TEST_F(E2eeCrossTest, FilesSentFromDiskOpenInTheIndependentClientEncryptedAndPlain)
{
    CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    create.invite = {peerUser};
    const QString plainRoom = runTask(client->createRoom(create));
    ASSERT_OK(peer->call("join", {{"room_id", plainRoom}}));
    // peerIs() cannot be used here: it answers false for any room that is not encrypted.
    ASSERT_TRUE(syncUntil([&] {
        const Room *room = client->room(plainRoom);
        if (!room)
            return false;
        const auto members = room->members(QStringLiteral("join"));
        return std::any_of(members.begin(), members.end(), [&](const RoomMember &m) { return m.userId == peerUser; });
    })) << "our client never saw the peer join the plain room";

    struct Case {
        const char *name;
        QString room;
        bool encrypted;
    };
    // Both rooms go through the same steps; the flag alone turns the two expectations below
    // around, so that neither path can pass for the other.
    const Case cases[] = {{"sealed.bin", roomId, true}, {"plain.bin", plainRoom, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than a network buffer many times over, and not a multiple
        // of the cipher's block.
        const QByteArray bytes = fileBytes(3 * 1024 * 1024 + 13);
        const QString path = m_dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes what QFile still buffers. The client opens the file by its path, and
        // would otherwise read it short.
        file.close();
        OutgoingFile outgoing;
        outgoing.path = path;
        outgoing.fileName = QString::fromLatin1(c.name);
        outgoing.mimeType = QStringLiteral("application/octet-stream");
        runTask(client->sendFile(c.room, outgoing));
        const QJsonObject seen =
            peer->call("wait_file", {{"room_id", c.room}, {"name", c.name}, {"timeout_ms", 60000}});
        ASSERT_OK(seen);
        EXPECT_EQ(seen.value("decrypted").toBool(), c.encrypted);
        EXPECT_EQ(seen.value("has_plain_url").toBool(), !c.encrypted);
        // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would try to print
        // two arrays of three megabytes.
        EXPECT_TRUE(QByteArray::fromBase64(seen.value("data").toString().toLatin1()) == bytes)
            << "the peer read other bytes";
    }
}

// The reverse direction: our client has to receive the peer's room key, open the event with it and
// then decrypt the attachment, whose own key travels inside that event.
TEST_F(E2eeCrossTest, TheIndependentClientsEncryptedMessageAndFileOpenHere)
{
    ASSERT_OK(peer->call("send_text", {{"room_id", roomId}, {"body", "a secret from nio"}}));
    ASSERT_TRUE(syncUntil([&] { return messageWithBody("a secret from nio") != nullptr; }))
        << "the peer's message was not decrypted here";
    EXPECT_EQ(messageWithBody("a secret from nio")->sender, peerUser);

    const QByteArray report = fileBytes(80'000);
    ASSERT_OK(peer->call("send_file", {{"room_id", roomId}, {"name", "report.pdf"}, {"mimetype", "application/pdf"},
                                       {"data", base64(report)}}));
    ASSERT_TRUE(syncUntil([&] { return messageWithBody("report.pdf") != nullptr; }));
    // The content is copied because the download below runs the event loop, during which the
    // timeline may change under a pointer.
    const QJsonObject content = messageWithBody("report.pdf")->content;
    ASSERT_TRUE(content.contains("file")) << "the peer sent its file encrypted";
    EXPECT_EQ(runTask(client->downloadEventMedia(content)), report);

    const QByteArray picture = pngOf(640, 480);
    // The thumbnail differs in size, and so in bytes, from the picture. The last two checks can
    // therefore tell whether the download returned the one that was asked for.
    const QByteArray small = pngOf(64, 48);
    ASSERT_OK(peer->call("send_file", {{"room_id", roomId}, {"name", "photo.png"}, {"mimetype", "image/png"},
                                       {"msgtype", "m.image"}, {"data", base64(picture)}, {"thumbnail", base64(small)}}));
    ASSERT_TRUE(syncUntil([&] { return messageWithBody("photo.png") != nullptr; }));
    const QJsonObject photo = messageWithBody("photo.png")->content;
    EXPECT_EQ(runTask(client->downloadEventMedia(photo)), picture);
    EXPECT_EQ(runTask(client->downloadEventMedia(photo, true)), small);
}

// Checks three things that must outlive the client object: the decrypted history, the inbound
// session of the peer's room key and the identity of our own device.
TEST_F(E2eeCrossTest, AfterARestartFromTheStoreBothSidesStillReadEachOther)
{
    ASSERT_OK(peer->call("send_text", {{"room_id", roomId}, {"body", "before the restart"}}));
    ASSERT_TRUE(syncUntil([&] { return messageWithBody("before the restart") != nullptr; }));

    // The old client is disposed of and destroyed before the new one is made, so that two clients
    // never have the same store open.
    client->dispose();
    client.reset();
    client = makeClient();
    // init() resumes the stored account. Another login would create a new device, and the checks
    // below would no longer say anything about the restored one.
    runTask(client->init());
    EXPECT_TRUE(messageWithBody("before the restart")) << "the stored history reads as it did";

    // The peer goes on with the same room key: only a stored inbound session opens it.
    ASSERT_OK(peer->call("send_text", {{"room_id", roomId}, {"body", "after the restart"}}));
    ASSERT_TRUE(syncUntil([&] { return messageWithBody("after the restart") != nullptr; }))
        << "the room key did not survive the restart";

    // And the restored device identity is the one the peer knows.
    runTask(client->sendMessage(roomId, {"back again", {}, "m.text", {}, {}}));
    const QJsonObject seen = peer->call("wait_text", {{"room_id", roomId}, {"body", "back again"}});
    ASSERT_OK(seen);
    EXPECT_TRUE(seen.value("decrypted").toBool());
}

// The first message makes our client set up a room key while the peer has one device. The second
// message must then reach a device that was not there when that key was shared.
TEST_F(E2eeCrossTest, ADeviceThePeerAddsLaterGetsTheRoomKeyOfOurNextMessage)
{
    runTask(client->sendMessage(roomId, {"for the first device", {}, "m.text", {}, {}}));
    ASSERT_OK(peer->call("wait_text", {{"room_id", roomId}, {"body", "for the first device"}}));

    QJsonObject secondIdentity;
    auto second = startPeer("", &secondIdentity, peerUser);
    ASSERT_TRUE(second);
    // Guards the set-up: if the login had reused the first device, both loops below would be
    // reading as the same device.
    ASSERT_NE(secondIdentity.value("device_id"), peerIdentity.value("device_id"));
    // The new device shows up in our client's view of the peer's devices.
    ASSERT_TRUE(syncUntil([&] {
        const auto *encryption = quelt::matrix::ClientInternals::encryption(*client);
        // Waiting for two entries, the old device and the new one, matters because a message sent
        // earlier could be encrypted for the first device alone.
        return encryption && encryption->devices(peerUser).size() == 2;
    })) << "the peer's second device never reached our device list";

    runTask(client->sendMessage(roomId, {"for both devices", {}, "m.text", {}, {}}));
    for (NioPeer *device : {peer.get(), second.get()}) {
        const QJsonObject seen = device->call("wait_text", {{"room_id", roomId}, {"body", "for both devices"}});
        ASSERT_OK(seen);
        EXPECT_TRUE(seen.value("decrypted").toBool());
    }
}

// A member who joined long ago and never wrote is named by no sync of a new
// device of ours (members come lazily, and the room has a name, so no hero
// brings theirs either): the room key of what that device says reaches them
// all the same.
TEST_F(E2eeCrossTest, AMemberNoSyncNamedReadsWhatANewDeviceOfOursSays)
{
    // The room is built by hand because createRoomWithPeer() gives it no name, and the name is
    // what keeps the peer from being listed as a hero.
    CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    create.name = QStringLiteral("Quiet members");
    create.invite = {peerUser};
    create.initialState.append({QStringLiteral("m.room.encryption"), QString(), {{"algorithm", "m.megolm.v1.aes-sha2"}}});
    const QString quiet = runTask(client->createRoom(create));
    ASSERT_OK(peer->call("join", {{"room_id", quiet}}));
    ASSERT_TRUE(syncUntil([&] { return peerIs(quiet, QStringLiteral("join")); }));
    // Enough is said after the join for it to fall out of a first sync's window.
    for (int i = 0; i < MatrixClientConfig{}.timelineLimit + 5; ++i)
        runTask(client->sendMessage(quiet, {QStringLiteral("filler %1").arg(i), {}, "m.text", {}, {}}));
    client->stopSync();

    // A store file of its own makes this a separate device of the same account, with no members or
    // keys carried over from the first client.
    auto second = makeClient(QStringLiteral("e2eq-second.db"));
    runTask(second->loginWithPassword(m_localpart, m_password, "Quelt on another machine"));
    // syncUntil() drives the fixture's own client, so the wait for this second one is written out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *encryption = quelt::matrix::ClientInternals::encryption(*second);
            return second->room(quiet) && encryption && !encryption->needsDeviceKeysUpload();
        },
        30'000))
        << "the new device never saw the room or never published its keys";
    // These two checks establish the starting point. If the peer were already known, the send
    // below would prove nothing about loading the missing members.
    EXPECT_FALSE(second->room(quiet)->member(peerUser)) << "a sync named the quiet member: nothing was loaded lazily";
    EXPECT_FALSE(second->hasAllMembers(quiet));

    runTask(second->sendMessage(quiet, {"to everyone in the room", {}, "m.text", {}, {}}));
    // The full member list is there right after the send, so sending is what fetched it; the room
    // key can only be shared with members the client knows.
    EXPECT_TRUE(second->hasAllMembers(quiet));
    EXPECT_TRUE(second->room(quiet)->member(peerUser));
    const QJsonObject seen = peer->call("wait_text", {{"room_id", quiet}, {"body", "to everyone in the room"}});
    ASSERT_OK(seen);
    EXPECT_TRUE(seen.value("decrypted").toBool()) << "the quiet member never got the room key";
    // TearDown() knows only the fixture's client, so this one has to be stopped here.
    second->stopSync();
    second->dispose();
}

// The key must go to invited members as well as joined ones. The message is sent before the join,
// so the peer can open it only if its device was given the key while it was still invited.
TEST_F(E2eeCrossTest, WhatWeSayBeforeTheInvitedPeerJoinsIsReadableOnceItDoes)
{
    const QString waiting = createRoomWithPeer();
    // createRoomWithPeer() also accepts a joined peer; this narrows it to the state the test is
    // about.
    ASSERT_TRUE(peerIs(waiting, QStringLiteral("invite")));

    runTask(client->sendMessage(waiting, {"said before you came", {}, "m.text", {}, {}}));
    ASSERT_OK(peer->call("join", {{"room_id", waiting}}));
    const QJsonObject seen = peer->call("wait_text", {{"room_id", waiting}, {"body", "said before you came"}});
    ASSERT_OK(seen);
    EXPECT_TRUE(seen.value("decrypted").toBool());
}

// The room asks for a new key after two messages. Every message must still open, which shows that
// each new key was shared and not just the first.
TEST_F(E2eeCrossTest, RoomKeysRotatedByTheRoomsSettingsAllReachThePeer)
{
    const QString rotating = createRoomWithPeer({{"algorithm", "m.megolm.v1.aes-sha2"}, {"rotation_period_msgs", 2}});
    ASSERT_OK(peer->call("join", {{"room_id", rotating}}));
    ASSERT_TRUE(syncUntil([&] { return peerIs(rotating, QStringLiteral("join")); }));

    QStringList bodies;
    for (int i = 1; i <= 5; ++i) {
        bodies << QStringLiteral("message %1 of 5").arg(i);
        runTask(client->sendMessage(rotating, {bodies.last(), {}, "m.text", {}, {}}));
    }
    // A set counts each session id once, however many messages were encrypted under it.
    QSet<QString> sessions;
    for (const QString &body : bodies) {
        const QJsonObject seen = peer->call("wait_text", {{"room_id", rotating}, {"body", body}});
        ASSERT_OK(seen) << body.toStdString();
        EXPECT_TRUE(seen.value("decrypted").toBool());
        sessions.insert(seen.value("session_id").toString());
    }
    // Messages 1 and 2 share the first session, 3 and 4 the second, and 5 opens the third.
    EXPECT_EQ(sessions.size(), 3) << "a new room key every two messages";
}

} // namespace
