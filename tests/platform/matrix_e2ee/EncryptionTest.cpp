/*
 * Drives end-to-end encryption between the devices of a few test users joined by a hub, and checks
 * what each device can and cannot read. The encrypted room event is handed to the reader directly
 * by the test, while its room key travels apart from it as a to-device message that waits in an
 * inbox until hub.deliver passes it on or hub.takeInbox removes it. Whether a read succeeds
 * therefore depends on which inbox calls came before it. A refused read is an ordinary return
 * value, an m.room.encrypted event whose msgtype is m.bad.encrypted, so the tests compare content
 * instead of catching exceptions. Later tests build on this with forwarded keys, secrets and a
 * restart from stored records.
 */
#include "E2eeHub.h"
#include "JsonMutation.h"

#include "Await.h"
#include "MatrixException.h"
#include "e2ee/OlmError.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace quelt::matrix::e2ee;
using namespace quelt::matrix::e2ee::test;
using quelt::test::await;

namespace {

const QString kRoom = QStringLiteral("!room:hs");
const QString kAlice = QStringLiteral("@alice:hs");
const QString kBob = QStringLiteral("@bob:hs");

QJsonObject text(const QString &body) { return QJsonObject{{"msgtype", "m.text"}, {"body", body}}; }

QString bodyOf(const MatrixEvent &event) { return event.content.value("body").toString(); }

// Base fixture with one device for Alice and one for Bob. GoogleTest builds a new fixture object
// for each test, so no session, inbox or seen message index carries over from one test to the
// next.
class EncryptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alice = &hub.add(kAlice, "ALICE1");
        bob = &hub.add(kBob, "BOB1");
    }

    // Alice sends `body` into the room shared with `recipients`; the event as
    // the server would hand it out.
    MatrixEvent aliceSends(const QString &body, const QString &eventId, QStringList recipients = {kBob},
                           RoomEncryptionSettings settings = {})
    {
        // The recipients decide who gets the room key. Passing an empty list is how a test models
        // a room that Bob has left.
        OutgoingRoom room{kRoom, settings, recipients};
        const QJsonObject content = await(alice->encryptRoomEvent(room, "m.room.message", text(body)));
        // Only the event comes back from here. The key share that encryptRoomEvent caused is still
        // in the recipients' inboxes, so a test has to deliver it before a recipient can read the
        // event.
        return roomEvent(kRoom, kAlice, "m.room.encrypted", content, eventId);
    }

    // The pointers below refer to objects that the hub handed out by reference. They do not own
    // them and are usable only as long as the hub keeps those devices.
    E2eeHub hub;
    Encryption *alice = nullptr;
    Encryption *bob = nullptr;
};

// Follows one message from encryption to reading on both sides, then sends a second one to see
// that the session and its key are reused.
TEST_F(EncryptionTest, RoomMessagesDecryptForTheRecipientAndTheSender)
{
    // The spy records emissions from its construction on, so it has to exist before the delivery
    // that brings the key.
    QSignalSpy keys(bob, &Encryption::roomKeysAdded);
    const MatrixEvent sent = aliceSends("hello bob", "$1");
    EXPECT_EQ(sent.content.value("algorithm").toString(), kMegolmAlgorithm);
    EXPECT_FALSE(sent.content.value("ciphertext").toString().contains("hello"));

    hub.deliver(kBob, "BOB1");
    const MatrixEvent read = bob->decryptEventNow(sent);
    EXPECT_EQ(read.type, "m.room.message");
    EXPECT_EQ(bodyOf(read), "hello bob");
    EXPECT_EQ(read.eventId, "$1");
    EXPECT_EQ(read.sender, kAlice);
    EXPECT_EQ(bodyOf(alice->decryptEventNow(sent)), "hello bob") << "the sender reads its own message";

    // Runs the event loop until the signal has been seen, for at most five seconds, so the test
    // does not rely on the signal firing inside hub.deliver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.count() >= 1; }, 5000));
    const auto announced = keys.first().first().value<QList<ExportedRoomKey>>();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().sessionId, sent.content.value("session_id").toString());
    EXPECT_EQ(announced.first().roomId, kRoom);

    // A second message reuses the session: no new key travels.
    const auto before = hub.calls.size();
    const MatrixEvent second = aliceSends("again", "$2");
    EXPECT_EQ(second.content.value("session_id"), sent.content.value("session_id"));
    int keyShares = 0;
    // Counting starts at the number of calls made before the second message, which leaves out the
    // key share of the first one.
    for (qsizetype i = before; i < hub.calls.size(); ++i)
        keyShares += hub.calls[i].first.contains("/sendToDevice/") ? 1 : 0;
    EXPECT_EQ(keyShares, 0);
    // Bob reads this without another hub.deliver, which works because the key from the first
    // delivery covers later messages of the session too.
    EXPECT_EQ(bodyOf(bob->decryptEventNow(second)), "again");
}

TEST_F(EncryptionTest, ARelationStaysOutsideTheCiphertextAndComesBack)
{
    // Calls encryptRoomEvent directly because aliceSends can only produce m.room.message events.
    OutgoingRoom room{kRoom, {}, {kBob}};
    const QJsonObject relation{{"rel_type", "m.annotation"}, {"event_id", "$target"}, {"key", "👍"}};
    const QJsonObject content =
        await(alice->encryptRoomEvent(room, "m.reaction", QJsonObject{{"m.relates_to", relation}}));
    // The relation must be readable next to the ciphertext, so that someone without the key can
    // still tell which event the reaction belongs to.
    EXPECT_EQ(content.value("m.relates_to").toObject(), relation);
    hub.deliver(kBob, "BOB1");
    const MatrixEvent read = bob->decryptEventNow(roomEvent(kRoom, kAlice, "m.room.encrypted", content, "$r"));
    EXPECT_EQ(read.type, "m.reaction");
    EXPECT_EQ(read.relationshipType(), "m.annotation");
    EXPECT_EQ(read.relationshipEventId(), "$target");
}

// Each Megolm ciphertext carries a message index. After the first successful read that index
// belongs to one event id and timestamp, and the same ciphertext under a different pair is
// refused.
TEST_F(EncryptionTest, AReplayedIndexUnderAnotherEventIsRejected)
{
    const MatrixEvent sent = aliceSends("pay 5", "$orig");
    hub.deliver(kBob, "BOB1");
    ASSERT_EQ(bodyOf(bob->decryptEventNow(sent)), "pay 5");

    // Content, sender, room and timestamp are those of the original, so the event id is the single
    // difference that can cause the refusal.
    MatrixEvent replay = roomEvent(kRoom, kAlice, "m.room.encrypted", sent.content, "$replay", sent.originServerTs);
    const MatrixEvent refused = bob->decryptEventNow(replay);
    EXPECT_EQ(refused.type, "m.room.encrypted");
    EXPECT_EQ(refused.content.value("msgtype").toString(), "m.bad.encrypted");
    EXPECT_EQ(bodyOf(refused), "The secure channel with the sender was corrupted.");
    // Bob already holds this session, so requesting its key would not help and must not be
    // offered.
    EXPECT_FALSE(refused.content.value("can_request_session").toBool());

    // Here the id is the original one and the time differs, which shows that the id alone is not
    // enough to pass as the original.
    MatrixEvent laterCopy = roomEvent(kRoom, kAlice, "m.room.encrypted", sent.content, "$orig", 999999);
    EXPECT_EQ(bob->decryptEventNow(laterCopy).content.value("msgtype").toString(), "m.bad.encrypted")
        << "same id with another time is a replay too";
    // Reading comes last on purpose: the two refused copies must not have replaced the id and time
    // recorded for this index.
    EXPECT_EQ(bodyOf(bob->decryptEventNow(sent)), "pay 5") << "the original itself decrypts again";
}

// Alters one property of a valid event per case and checks the reason shown to the user. Bob has
// not read the untouched event beforehand, so none of these refusals can come from the replay
// check.
TEST_F(EncryptionTest, UndecryptableEventsTakeTheBadEncryptedForm)
{
    const MatrixEvent sent = aliceSends("secret", "$1");
    hub.deliver(kBob, "BOB1");
    struct Case {
        const char *name;
        // Edits a copy of the valid content in place, so the cases do not build on each other.
        std::function<void(QJsonObject &)> change;
        QString reason;
        // True only for the unknown session, the one failure here that obtaining a key could cure.
        bool canRequest;
    };
    const QString noKey = "The sender has not sent us the session key.";
    const QString corrupted = "The secure channel with the sender was corrupted.";
    const std::vector<Case> cases = {
        {"unknown session", [](QJsonObject &c) { c["session_id"] = "unknownsession"; }, noKey, true},
        {"unknown algorithm", [](QJsonObject &c) { c["algorithm"] = "m.megolm.v9"; }, "Unknown encryption algorithm.", false},
        {"no ciphertext", [](QJsonObject &c) { c.remove("ciphertext"); }, corrupted, false},
        {"ciphertext not base64", [](QJsonObject &c) { c["ciphertext"] = "!!!"; }, corrupted, false},
        {"tampered ciphertext",
         [](QJsonObject &c) {
             QString t = c["ciphertext"].toString();
             // The character is certain to change: 'A' becomes 'B' and anything else becomes 'A'.
             // Length and base64 alphabet stay valid, so the refusal comes from the changed bytes
             // and not from failed decoding. The text must be longer than 20 characters.
             t[20] = t[20] == 'A' ? 'B' : 'A';
             c["ciphertext"] = t;
         },
         corrupted, false},
    };
    for (const auto &item : cases) {
        QJsonObject content = sent.content;
        item.change(content);
        const MatrixEvent result =
            bob->decryptEventNow(roomEvent(kRoom, kAlice, "m.room.encrypted", content, QString("$") + item.name));
        EXPECT_EQ(result.type, "m.room.encrypted") << item.name;
        EXPECT_EQ(result.content.value("msgtype").toString(), "m.bad.encrypted") << item.name;
        EXPECT_EQ(bodyOf(result), item.reason) << item.name;
        EXPECT_EQ(result.content.value("can_request_session").toBool(), item.canRequest) << item.name;
    }
    // An event of another room under the same session is not believed.
    const MatrixEvent moved = bob->decryptEventNow(roomEvent("!other:hs", kAlice, "m.room.encrypted", sent.content, "$m"));
    EXPECT_EQ(moved.content.value("msgtype").toString(), "m.bad.encrypted");
    // Nor an event of another sender using Alice's session.
    const MatrixEvent forged = bob->decryptEventNow(roomEvent(kRoom, "@mallory:hs", "m.room.encrypted", sent.content, "$1"));
    // The id is the original $1, so this case differs from the valid event in its sender.
    EXPECT_EQ(forged.content.value("msgtype").toString(), "m.bad.encrypted");
    // A plain event passes unchanged.
    const MatrixEvent plain = roomEvent(kRoom, kAlice, "m.room.message", text("clear"), "$p");
    // An event that was not encrypted must come through the same call with its body intact, since
    // callers may pass mixed timelines.
    EXPECT_EQ(bodyOf(bob->decryptEventNow(plain)), "clear");
}

// Feeds Bob a series of broken key messages before the real one. None may give him the key, and
// none may damage the Olm state he needs to open the real message afterwards.
TEST_F(EncryptionTest, MalformedOrForgedToDeviceMessagesAreRefusedAndTheRealOneStillWorks)
{
    const MatrixEvent sent = aliceSends("after the noise", "$1");
    // Takes the real key message out of the inbox before BOB1 sees it, so the test can build
    // variants of it and deliver it at a time of its choosing.
    const QList<QJsonObject> genuine = hub.takeInbox(kBob, "BOB1");
    ASSERT_EQ(genuine.size(), 1);
    const QJsonObject real = genuine.first();
    // An Olm event holds one ciphertext per receiving device, filed under that device's Curve25519
    // key. Several cases use this key to find or replace Bob's entry.
    const QString bobCurve = bob->curve25519Key();

    struct Case {
        const char *name;
        // Called in the loop below and not while the table is built. The lambdas capture by
        // reference, so the locals they use must outlive that loop.
        std::function<QJsonObject()> make;
    };
    const std::vector<Case> cases = {
        {"room key in clear",
         [&] {
             return QJsonObject{{"type", "m.room_key"},
                                {"sender", kAlice},
                                {"content", QJsonObject{{"algorithm", kMegolmAlgorithm},
                                                        {"room_id", kRoom},
                                                        {"session_id", sent.content["session_id"]},
                                                        {"session_key", "AgAAAA"}}}};
         }},
        {"other sender",
         [&] {
             // A second genuine Olm message whose outer sender was swapped.
             const auto bobDevice = DeviceKeys::fromJson(bob->deviceKeys(), kBob, "BOB1");
             // Encrypts over the Olm session that sharing the room key set up, so the ciphertext
             // itself is valid. What is wrong is the outer sender, which names a user other than
             // the one who encrypted it.
             const QJsonObject messages = alice->encryptToDevices(
                 "m.room_key",
                 QJsonObject{{"algorithm", kMegolmAlgorithm}, {"room_id", kRoom}, {"session_id", "x"}, {"session_key", "y"}},
                 {*bobDevice});
             return QJsonObject{{"type", "m.room.encrypted"},
                                {"sender", "@mallory:hs"},
                                {"content", messages[kBob]["BOB1"].toObject()}};
         }},
        {"wrong algorithm",
         [&] {
             QJsonObject e = real;
             QJsonObject c = e["content"].toObject();
             c["algorithm"] = "m.olm.v0";
             e["content"] = c;
             return e;
         }},
        {"not for this device",
         [&] {
             QJsonObject e = real;
             QJsonObject c = e["content"].toObject();
             QJsonObject ct = c["ciphertext"].toObject();
             // take removes Bob's entry and returns it, so the same ciphertext ends up under a
             // foreign key and nothing is left for this device.
             ct.insert("someoneelse", ct.take(bobCurve));
             c["ciphertext"] = ct;
             e["content"] = c;
             return e;
         }},
        {"garbage pre-key body",
         [&] {
             QJsonObject e = real;
             QJsonObject c = e["content"].toObject();
             // Type 0 marks an Olm pre-key message, the kind that opens a new session. The entry
             // is filed under Bob's own key, so he does try to read the body.
             c["ciphertext"] = QJsonObject{{bobCurve, QJsonObject{{"type", 0}, {"body", "AwogAAAA"}}}};
             e["content"] = c;
             return e;
         }},
        {"unknown message type",
         [&] {
             QJsonObject e = real;
             QJsonObject c = e["content"].toObject();
             QJsonObject ct = c["ciphertext"].toObject();
             QJsonObject mine = ct[bobCurve].toObject();
             // Olm defines the types 0 and 1 only. The body stays genuine, so the type is the one
             // thing wrong.
             mine["type"] = 7;
             ct[bobCurve] = mine;
             c["ciphertext"] = ct;
             e["content"] = c;
             return e;
         }},
        {"content of the wrong shape",
         [&] { return QJsonObject{{"type", "m.room.encrypted"}, {"sender", kAlice}, {"content", QJsonObject{{"ciphertext", 5}}}}; }},
    };
    for (const auto &item : cases) {
        hub.deliver(kBob, "BOB1", {item.make()});
        // The room event staying unreadable is the evidence that the message just delivered added
        // no key.
        EXPECT_EQ(bob->decryptEventNow(sent).content.value("msgtype").toString(), "m.bad.encrypted") << item.name;
    }
    // Had one of the failed attempts used up the one-time key or left a half-made session behind,
    // the real message could no longer be opened here.
    hub.deliver(kBob, "BOB1", {real});
    EXPECT_EQ(bodyOf(bob->decryptEventNow(sent)), "after the noise");

    // The same Olm message again is a replay; the key already taken stays.
    hub.deliver(kBob, "BOB1", {real});
    EXPECT_EQ(bodyOf(bob->decryptEventNow(sent)), "after the noise");
}

TEST_F(EncryptionTest, ALongHistoryDecryptsInOnePassWithItsBadEventsMarked)
{
    RoomEncryptionSettings settings;
    // Far above the 300 messages sent, so the count never ends the session and the whole history
    // depends on a single room key.
    settings.rotationPeriodMsgs = 1000;
    QList<MatrixEvent> history;
    for (int i = 0; i < 300; ++i)
        history << aliceSends(QString::number(i), QString("$%1").arg(i), {kBob}, settings);
    hub.deliver(kBob, "BOB1");
    // A replay of message 10 under another id, and a tampered message 200.
    history.insert(150, roomEvent(kRoom, kAlice, "m.room.encrypted", history[10].content, "$replayed"));
    // The insertion at 150 moved the later messages up by one, so message 200 now sits at index
    // 201.
    QJsonObject tampered = history[201].content;
    QString ciphertext = tampered["ciphertext"].toString();
    ciphertext[30] = ciphertext[30] == 'A' ? 'B' : 'A';
    tampered["ciphertext"] = ciphertext;
    // Keeps the id $200, by which the loop below recognises the event.
    history[201] = roomEvent(kRoom, kAlice, "m.room.encrypted", tampered, "$200");
    history << roomEvent(kRoom, kAlice, "m.room.message", text("plain"), "$plain");

    // Decryption overwrites the batch, so history keeps the encrypted form for comparison. Both
    // hold 302 events: 300 messages, the replay and the plain one.
    QList<MatrixEvent> batch = history;
    bob->decryptEventsInPlace(batch);
    ASSERT_EQ(batch.size(), history.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
        // The id is read from history and the result from batch at the same index, so the checks
        // also fail if events change places.
        const QString id = history[i].eventId;
        if (id == "$replayed" || id == "$200") {
            EXPECT_EQ(batch[i].type, "m.room.encrypted") << id.toStdString();
            EXPECT_EQ(batch[i].content.value("msgtype").toString(), "m.bad.encrypted") << id.toStdString();
            EXPECT_EQ(batch[i].content.value("body").toString(), "The secure channel with the sender was corrupted.");
            EXPECT_EQ(batch[i].content.value("ciphertext"), history[i].content.value("ciphertext"))
                << "the ciphertext stays for a later reading";
        } else if (id == "$plain") {
            EXPECT_EQ(bodyOf(batch[i]), "plain");
        } else {
            EXPECT_EQ(batch[i].type, "m.room.message") << id.toStdString();
            // Message 42 was sent with body "42" and id "$42", so putting "$" before the body must
            // give the id. This catches a plaintext that lands in the wrong event.
            EXPECT_EQ("$" + bodyOf(batch[i]), id);
        }
    }
}

// Every value of a sync answer that carries Olm and Megolm traffic swapped,
// one at a time, for one of the wrong type: processing never throws, and
// what cannot be read is simply left encrypted.
TEST_F(EncryptionTest, EveryValueOfAnEncryptedSyncSwappedIsSurvived)
{
    // BOB2 as it is before the traffic, so each run starts from it.
    auto &bob2 = hub.add(kBob, "BOB2");
    // Bob's second device learns Alice's devices before the traffic, so this knowledge is part of
    // the state each run starts from.
    await(bob2.updateDeviceLists({kAlice}));
    const MatrixEvent sent = aliceSends("mutated", "$1", {kBob});
    // BOB2 as it is before it reads the traffic (its claimed one-time key
    // included), so each run starts from there.
    const QList<CryptoRecord> fresh = bob2.takePendingRecords();
    QJsonObject toDevice;
    for (const auto &event : hub.takeInbox(kBob, "BOB2"))
        toDevice = event;
    // Without a key message in the answer the runs below would prove nothing about Olm, so the
    // test stops here.
    ASSERT_FALSE(toDevice.isEmpty());
    const QJsonObject answer{
        {"next_batch", "s1"},
        {"to_device", QJsonObject{{"events", QJsonArray{toDevice}}}},
        {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, QJsonObject{{"timeline", QJsonObject{{"events", QJsonArray{sent.json}}}}}}}}}},
        {"device_lists", QJsonObject{{"changed", QJsonArray{kAlice}}, {"left", QJsonArray{"@gone:hs"}}}},
        {"device_one_time_keys_count", QJsonObject{{"signed_curve25519", 3}}},
        {"device_unused_fallback_key_types", QJsonArray{"signed_curve25519"}},
    };
    // One value of each JSON kind except boolean: null, number, string, array and object.
    const QList<QJsonValue> replacements{QJsonValue(), QJsonValue(7), QJsonValue("x"), QJsonArray{}, QJsonObject{}};
    int runs = 0;
    // Has no upper bound of its own: it ends when replaceNthValue finds no value number n. Each
    // position gets one replacement, chosen by n modulo five, so value 7 is swapped for entry 2,
    // the string "x".
    for (int n = 0;; ++n) {
        QJsonValue mutated = answer;
        int index = n;
        if (!quelt::matrix::test::replaceNthValue(mutated, index, replacements[n % replacements.size()]))
            break;
        ++runs;
        SyncResponse sync;
        try {
            sync = SyncResponse::fromJson(mutated.toObject());
        } catch (const quelt::matrix::MatrixException &) {
            continue; // not a sync answer at all: refused before encryption sees it
        }
        // Every run gets a new device from the same records, so a key learned in one run cannot
        // make the next one succeed. The context is moved into the device and has to be built
        // again each time.
        Encryption::Context context;
        context.userId = kBob;
        context.deviceId = "BOB2";
        context.pickleKey = "pickle-key";
        Encryption device(std::move(context), fresh);
        EXPECT_NO_THROW(device.processSync(sync)) << "value " << n;
        for (const auto &room : sync.joined) {
            for (const auto &event : room.timeline) {
                // An event that stayed encrypted is an accepted outcome. One that was decrypted
                // must carry the original text, never a damaged one.
                if (event.type == "m.room.message") {
                    EXPECT_EQ(bodyOf(event), "mutated") << "value " << n;
                }
            }
        }
    }
    // Guards against the loop ending early, for instance because the answer lost a part, which
    // would let the test pass almost without work.
    EXPECT_GE(runs, 40);

    // The untouched answer reads.
    Encryption::Context context;
    context.userId = kBob;
    context.deviceId = "BOB2";
    context.pickleKey = "pickle-key";
    Encryption device(std::move(context), fresh);
    SyncResponse sync = SyncResponse::fromJson(answer);
    // Control run. It shows that the unmodified answer can be read from these records, so the
    // survival seen above is not just a device that never decrypts anything. processSync replaces
    // the timeline events inside sync.
    device.processSync(sync);
    ASSERT_EQ(sync.joined.size(), 1);
    ASSERT_EQ(sync.joined.first().timeline.size(), 1);
    EXPECT_EQ(bodyOf(sync.joined.first().timeline.first()), "mutated");
}

TEST_F(EncryptionTest, SessionsRotateByCountAndWhenARecipientGoes)
{
    RoomEncryptionSettings settings;
    // With a limit of two, messages 1 and 2 share a session and message 3 has to open a new one.
    settings.rotationPeriodMsgs = 2;
    const QString first = aliceSends("1", "$1", {kBob}, settings).content.value("session_id").toString();
    EXPECT_EQ(aliceSends("2", "$2", {kBob}, settings).content.value("session_id").toString(), first);
    const QString third = aliceSends("3", "$3", {kBob}, settings).content.value("session_id").toString();
    EXPECT_NE(third, first) << "a session ends after the room's message count";

    // Bob leaves: the next message must not be readable with what Bob holds.
    const MatrixEvent afterLeave = aliceSends("bob is gone", "$4", {}, settings);
    // The third session has carried one message of its two, so the count would still allow
    // another. The change of session must therefore come from Bob missing among the recipients.
    EXPECT_NE(afterLeave.content.value("session_id").toString(), third);
    // Bob receives the keys of both earlier sessions here, and they must still not open the last
    // message.
    hub.deliver(kBob, "BOB1");
    EXPECT_EQ(bob->decryptEventNow(afterLeave).content.value("msgtype").toString(), "m.bad.encrypted");
}

TEST_F(EncryptionTest, ImportKeepsTheSessionThatKnowsMore)
{
    aliceSends("zero", "$0", {kBob});
    const MatrixEvent one = aliceSends("one", "$1", {kBob});
    ExportedRoomKey full;
    // Alice may hold more than one session, so the exported key is picked by the session id of the
    // message.
    for (const auto &key : alice->exportRoomKeys())
        if (key.sessionId == one.content.value("session_id").toString())
            full = key;
    // A key that was not found would leave full empty, and the checks that follow would compare
    // empty values.
    ASSERT_FALSE(full.sessionKey.isEmpty());
    // Writing a key to JSON and reading it back must lose no field.
    EXPECT_EQ(ExportedRoomKey::fromJson(full.toJson())->toJson(), full.toJson());

    // Carol was never a recipient, so whatever she reads comes from the imported key.
    auto &carol = hub.add("@carol:hs", "CAROL1");
    // A copy that starts later (as forwarded after the first message).
    carol.importRoomKeys({full}, RoomKeySource::Import);
    EXPECT_EQ(bodyOf(carol.decryptEventNow(one)), "one");
    // The return value counts the keys that added something. The same key again gives 0, even when
    // it comes from another source.
    EXPECT_EQ(carol.importRoomKeys({full}, RoomKeySource::Backup), 0) << "nothing new";

    ExportedRoomKey broken = full;
    // The key material stays valid and only the id is changed, so the mismatch between the two is
    // what gets it rejected.
    broken.sessionId = "another";
    EXPECT_EQ(carol.importRoomKeys({broken}, RoomKeySource::Import), 0) << "session id must match the key";
}

// Bob has two devices; BOB1 missed the room key that BOB2 holds.
class ForwardedKeyTest : public EncryptionTest {
protected:
    void SetUp() override
    {
        // Must run first, because it creates the Alice and Bob devices used below.
        EncryptionTest::SetUp();
        // Added before Alice sends, so that her key share includes this device.
        bob2 = &hub.add(kBob, "BOB2");
        sent = aliceSends("for bob's other device", "$1", {kBob});
        // Taking the inbox and dropping the result loses the key for BOB1 while the event itself
        // stays available.
        hub.takeInbox(kBob, "BOB1"); // BOB1 never gets it
        hub.deliver(kBob, "BOB2");
        ASSERT_EQ(bodyOf(bob2->decryptEventNow(sent)), "for bob's other device");
        // Each of Bob's devices knows the other.
        await(bob->updateDeviceLists({kBob}));
        // The tests verify these devices and send requests between them, which needs each side to
        // have the other's device keys.
        await(bob2->updateDeviceLists({kBob}));
    }

    // Builds by hand the forward that a device would send for the shared event's session,
    // encrypted for BOB1. Nothing is sent: the caller delivers the returned event, and can so
    // offer it without a request or from an untrusted device.
    QJsonObject forwardFrom(Encryption &from, const QString &fromUser)
    {
        // Starts from the first key just to have a value. The loop replaces it with the one whose
        // session id matches. The device must hold at least one key.
        ExportedRoomKey key = from.exportRoomKeys().constFirst();
        for (const auto &candidate : from.exportRoomKeys())
            if (candidate.sessionId == sent.content.value("session_id").toString())
                key = candidate;
        QJsonObject content = key.toJson();
        content.remove("sender_claimed_keys");
        // A forwarded key names the original sender's signing key in a single field, where the
        // exported form has a map, so the map is removed and Alice's key is put in.
        content.insert("sender_claimed_ed25519_key", alice->ed25519Key());
        const auto target = DeviceKeys::fromJson(bob->deviceKeys(), kBob, "BOB1");
        const QJsonObject oneTime = hub.device(kBob, "BOB1").encryption->generateSignedOneTimeKey();
        // Opens a new Olm session with a one-time key taken straight from BOB1, so no earlier
        // contact between the two devices is needed. The generated object maps a key id to a
        // signed key, and its first entry supplies the key.
        from.createOlmSession(*target, oneTime.begin().value().toObject().value("key").toString());
        const QJsonObject messages = from.encryptToDevices("m.forwarded_room_key", content, {*target});
        return QJsonObject{{"type", "m.room.encrypted"},
                           {"sender", fromUser},
                           {"content", messages.value(kBob).toObject().value("BOB1").toObject()}};
    }

    // Can be called repeatedly: a failed read leaves the event encrypted, and a later call
    // succeeds once the key has arrived.
    bool bobReads() { return bodyOf(bob->decryptEventNow(sent)) == "for bob's other device"; }

    Encryption *bob2 = nullptr;
    MatrixEvent sent;
};

// Goes through the whole exchange: failed read, request, answer, successful read and cancellation.
TEST_F(ForwardedKeyTest, OurVerifiedDeviceAnswersOurRequest)
{
    bob->setDeviceVerified(kBob, "BOB2", true);
    // Trust is needed in both directions. BOB2 answers only a device it has verified, and BOB1
    // accepts a key only from a device it trusts.
    bob2->setDeviceVerified(kBob, "BOB1", true);
    const MatrixEvent failed = bob->decryptEventNow(sent);
    ASSERT_TRUE(failed.content.value("can_request_session").toBool());

    await(bob->requestRoomKey(kRoom, sent.content.value("session_id").toString(),
                              sent.content.value("sender_key").toString()));
    ASSERT_EQ(bob->outgoingKeyRequests().size(), 1);
    // Copies the inbox without emptying it, so the request can be inspected here and still be
    // delivered to BOB2 below.
    const auto request = hub.device(kBob, "BOB2").inbox;
    ASSERT_EQ(request.size(), 1);
    EXPECT_EQ(request.first().value("type").toString(), "m.room_key_request");
    const QJsonObject body = request.first()["content"]["body"].toObject();
    EXPECT_EQ(body.value("room_id").toString(), kRoom);
    EXPECT_EQ(request.first()["content"]["requesting_device_id"].toString(), "BOB1");
    EXPECT_TRUE(hub.device(kAlice, "ALICE1").inbox.isEmpty()) << "only our own devices are asked";

    hub.deliver(kBob, "BOB2");
    // The answer is sent from afterSync and not during delivery, so this call has to come before
    // BOB1's inbox is delivered.
    await(bob2->afterSync());
    hub.deliver(kBob, "BOB1");
    EXPECT_TRUE(bobReads());
    EXPECT_TRUE(bob->outgoingKeyRequests().isEmpty()) << "the answered request is closed";
    // Likewise, the cancellation leaves BOB1 only in its own afterSync.
    await(bob->afterSync());
    const auto cancellation = hub.takeInbox(kBob, "BOB2");
    ASSERT_FALSE(cancellation.isEmpty());
    EXPECT_EQ(cancellation.last()["content"]["action"].toString(), "request_cancellation");
}

TEST_F(ForwardedKeyTest, MissingKeysAreRequestedOncePerSession)
{
    // A second message of the same session, which BOB1 lacks as well.
    const MatrixEvent second = aliceSends("second", "$2", {kBob});
    const MatrixEvent plain = roomEvent(kRoom, kAlice, "m.room.message", text("clear"), "$p");
    // Four events, but just one missing session: two messages of it, a plain event, and the first
    // message once more.
    await(bob->requestMissingKeys({sent, second, plain, sent}));
    ASSERT_EQ(bob->outgoingKeyRequests().size(), 1);
    EXPECT_EQ(bob->outgoingKeyRequests().first().sessionId, sent.content.value("session_id").toString());
    // Taking the inbox also empties it, so the next check sees only what a repeated request would
    // add.
    EXPECT_EQ(hub.takeInbox(kBob, "BOB2").size(), 1) << "one request for the one missing session";
    await(bob->requestMissingKeys({sent}));
    EXPECT_TRUE(hub.takeInbox(kBob, "BOB2").isEmpty()) << "an open request is not repeated";
    // A session we hold needs no request.
    await(bob2->requestMissingKeys({sent}));
    EXPECT_TRUE(bob2->outgoingKeyRequests().isEmpty());
}

// Offers the same key several times and changes one condition between attempts, so each refusal
// has one cause and the last attempt shows that the key itself was good.
TEST_F(ForwardedKeyTest, UnsolicitedOrUntrustedForwardsAreIgnored)
{
    bob->setDeviceVerified(kBob, "BOB2", true);
    // No request: even our verified device's forward is ignored.
    hub.deliver(kBob, "BOB1", {forwardFrom(*bob2, kBob)});
    EXPECT_FALSE(bobReads());

    // From here on a request is open, and the refused answers below must not close it, since the
    // final one still depends on it.
    await(bob->requestRoomKey(kRoom, sent.content.value("session_id").toString(), {}));
    // Another member's device answering is ignored, though it holds the key.
    hub.deliver(kBob, "BOB1", {forwardFrom(*alice, kAlice)});
    EXPECT_FALSE(bobReads());

    // Our own device that we did not verify is ignored.
    bob->setDeviceVerified(kBob, "BOB2", false);
    hub.deliver(kBob, "BOB1", {forwardFrom(*bob2, kBob)});
    EXPECT_FALSE(bobReads());

    // A trust policy (cross-signing) that accepts BOB2 makes the same answer count.
    bob->setOwnDeviceTrust([](const QString &deviceId, const QString &) { return deviceId == "BOB2"; });
    // BOB2 is still marked unverified, so the policy alone makes the difference. The forward is
    // built anew because an Olm message can be opened only once.
    hub.deliver(kBob, "BOB1", {forwardFrom(*bob2, kBob)});
    EXPECT_TRUE(bobReads());
}

TEST_F(ForwardedKeyTest, RequestsFromUnverifiedDevicesGetNoAnswer)
{
    await(bob->requestRoomKey(kRoom, sent.content.value("session_id").toString(), {}));
    // BOB2 holds the key and does receive the request, so its silence comes from BOB1 not being
    // verified.
    hub.deliver(kBob, "BOB2");
    await(bob2->afterSync());
    hub.deliver(kBob, "BOB1");
    EXPECT_FALSE(bobReads()) << "BOB2 has not verified BOB1";
}

// Secrets go between our own devices: asked for by name, answered over Olm,
// and only between devices that trust each other.
TEST_F(ForwardedKeyTest, ASecretGoesOnlyBetweenOurDevicesThatTrustEachOther)
{
    const QString backupKey = "m.megolm_backup.v1";
    // Returns nothing for names other than the backup key, which stands for a secret this device
    // does not have. The lambda refers to local variables and must not be called after the test
    // ends.
    bob2->setSecretSource([&](const QString &name) -> std::optional<QString> {
        if (name == backupKey)
            return QStringLiteral("the backup key");
        return std::nullopt;
    });
    QSignalSpy received(bob, &Encryption::secretReceived);
    // One full round: ask, let BOB2 see the request, let it answer in afterSync, and deliver the
    // answer to BOB1. Any other order would leave a message waiting in an inbox.
    const auto askAndDeliver = [&](const QString &name) {
        await(bob->requestSecret(name));
        hub.deliver(kBob, "BOB2");
        await(bob2->afterSync());
        hub.deliver(kBob, "BOB1");
        // Lets pending events run, so that a signal arriving late is counted before the caller
        // checks the spy.
        QCoreApplication::processEvents();
    };

    askAndDeliver(backupKey);
    EXPECT_TRUE(received.isEmpty()) << "BOB2 has not verified BOB1";
    EXPECT_EQ(bob2->deferredKeyRequestCount(), 1) << "the request waits for BOB1 to be verified";

    bob2->setDeviceVerified(kBob, "BOB1", true);
    askAndDeliver(backupKey);
    EXPECT_TRUE(received.isEmpty()) << "BOB1 takes no secret from a device it has not verified";

    bob->setDeviceVerified(kBob, "BOB2", true);
    askAndDeliver("m.cross_signing.master");
    EXPECT_TRUE(received.isEmpty()) << "BOB2 keeps what its source does not give";
    askAndDeliver(backupKey);
    // Exactly one: the answers refused in the earlier rounds must not turn up once BOB1 trusts
    // BOB2.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().value(0).toString(), backupKey);
    EXPECT_EQ(received.first().value(1).toString(), "the backup key");

    // An answer to nothing asked is dropped, even from our verified device.
    const auto target = DeviceKeys::fromJson(bob->deviceKeys(), kBob, "BOB1");
    // Both devices trust each other by now, so the unknown request id is the only reason left to
    // drop this secret.
    const QJsonObject messages = bob2->encryptToDevices(
        "m.secret.send", QJsonObject{{"request_id", "never-asked"}, {"secret", "pushed"}}, {*target});
    hub.deliver(kBob, "BOB1",
                {QJsonObject{{"type", "m.room.encrypted"},
                             {"sender", kBob},
                             {"content", messages.value(kBob).toObject().value("BOB1").toObject()}}});
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);
}

// Saves Bob's state to a store, removes the device and builds it again from the loaded records.
// The room key and the record of seen messages must both survive.
TEST(EncryptionStore, OldMessagesDecryptAfterARestartFromTheStore)
{
    // Declared first and so destroyed last, after the stores that have their file in this
    // directory.
    QTemporaryDir dir;
    E2eeHub hub;
    auto &alice = hub.add(kAlice, "ALICE1");
    hub.add(kBob, "BOB1", {}, "bob-pickle-key");
    const QJsonObject content =
        await(alice.encryptRoomEvent(OutgoingRoom{kRoom, {}, {kBob}}, "m.room.message", text("kept message body")));
    const MatrixEvent sent = roomEvent(kRoom, kAlice, "m.room.encrypted", content, "$kept");
    hub.deliver(kBob, "BOB1");
    ASSERT_EQ(bodyOf(hub.device(kBob, "BOB1").encryption->decryptEventNow(sent)), "kept message body");
    // Collects the state changes after the message was read, so they include the received key and
    // the message index already seen. This must happen before the device is removed.
    hub.device(kBob, "BOB1").written += hub.device(kBob, "BOB1").encryption->takePendingRecords();

    {
        auto store = MatrixStore::open(dir.filePath("bob.db"), "db-key");
        SyncResponse sync;
        sync.nextBatch = "s1";
        // The records are written together with the sync. The enclosing block then closes the
        // store, so the one opened below reads from the file.
        store->saveSync(sync, hub.device(kBob, "BOB1").written);
    }
    hub.remove(kBob, "BOB1");

    auto store = MatrixStore::open(dir.filePath("bob.db"), "db-key");
    const auto records = Encryption::loadRecords(*store);
    // A wrong pickle key must be reported and not give an empty device. The failed attempt must
    // also leave the hub able to add the same device again on the next line.
    EXPECT_THROW(hub.add(kBob, "BOB1", records, "wrong-key"), OlmError);
    auto &restarted = hub.add(kBob, "BOB1", records, "bob-pickle-key");
    EXPECT_EQ(bodyOf(restarted.decryptEventNow(sent)), "kept message body");
    // Differs from the message just read only in its id, so refusing it needs the index record.
    MatrixEvent replay = sent;
    replay.eventId = "$other";
    EXPECT_EQ(restarted.decryptEventNow(replay).content.value("msgtype").toString(), "m.bad.encrypted")
        << "seen indexes survive the restart";
    // Searches the stored bytes for part of the message that Bob has decrypted, which would show
    // up if plaintext were saved along with the keys.
    for (const auto &record : records)
        EXPECT_FALSE(record.value->contains("message body")) << "no plaintext in the stored state";
}

} // namespace
