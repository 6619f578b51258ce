// Publishing and fetching end-to-end encryption keys.
#include "HomeserverFixture.h"

#include <QJsonDocument>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

class HomeserverKeysTest : public HomeserverFixture
{
};

TEST_F(HomeserverKeysTest, OneTimeKeysAreClaimedOnceThenTheFallbackServes)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QJsonObject deviceKeys{{QStringLiteral("user_id"), bob.userId},
                                 {QStringLiteral("device_id"), bob.deviceId},
                                 {QStringLiteral("algorithms"), QJsonArray{QStringLiteral("m.olm.v1.curve25519-aes-sha2")}},
                                 {QStringLiteral("keys"), QJsonObject{{QStringLiteral("curve25519:") + bob.deviceId, QStringLiteral("c25519key")}}}};
    const QJsonObject otk1{{QStringLiteral("key"), QStringLiteral("otk-one")}};
    const QJsonObject otk2{{QStringLiteral("key"), QStringLiteral("otk-two")}};
    const QJsonObject fallback{{QStringLiteral("key"), QStringLiteral("fallback")}, {QStringLiteral("fallback"), true}};
    const QString upload = HsTestClient::client(QStringLiteral("/keys/upload"));
    const HsReply up = bob->post(upload, QJsonObject{
        {QStringLiteral("device_keys"), deviceKeys},
        {QStringLiteral("one_time_keys"), QJsonObject{{QStringLiteral("signed_curve25519:AAAAAQ"), otk1}, {QStringLiteral("signed_curve25519:AAAAAg"), otk2}}},
        {QStringLiteral("fallback_keys"), QJsonObject{{QStringLiteral("signed_curve25519:AAAAAw"), fallback}}}});
    ASSERT_EQ(up.status, 200) << up.raw.constData();
    EXPECT_EQ(up.json[QStringLiteral("one_time_key_counts")][QStringLiteral("signed_curve25519")].toInt(), 2);
    const HsReply bobSync = sync(bob);
    EXPECT_EQ(bobSync.json[QStringLiteral("device_one_time_keys_count")][QStringLiteral("signed_curve25519")].toInt(), 2);
    EXPECT_EQ(bobSync.json[QStringLiteral("device_unused_fallback_key_types")].toArray(), QJsonArray{QStringLiteral("signed_curve25519")});

    const HsReply query = alice->post(HsTestClient::client(QStringLiteral("/keys/query")),
                                      QJsonObject{{QStringLiteral("device_keys"), QJsonObject{{bob.userId, QJsonArray{}}}}});
    const QJsonObject published = query.json[QStringLiteral("device_keys")][bob.userId][bob.deviceId].toObject();
    EXPECT_EQ(published[QStringLiteral("keys")], deviceKeys[QStringLiteral("keys")]);
    EXPECT_TRUE(query.json[QStringLiteral("failures")].isObject());

    const QJsonObject claimBody{{QStringLiteral("one_time_keys"), QJsonObject{{bob.userId, QJsonObject{{bob.deviceId, QStringLiteral("signed_curve25519")}}}}}};
    QStringList handedOut;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject keys = alice->post(HsTestClient::client(QStringLiteral("/keys/claim")), claimBody)
                                     .json[QStringLiteral("one_time_keys")][bob.userId][bob.deviceId].toObject();
        ASSERT_EQ(keys.size(), 1);
        handedOut.append(keys.begin().value()[QStringLiteral("key")].toString());
    }
    EXPECT_EQ(handedOut, (QStringList{QStringLiteral("otk-one"), QStringLiteral("otk-two"), QStringLiteral("fallback"), QStringLiteral("fallback")}))
        << "each one-time key once, then the fallback key for everyone";

    const HsReply later = sync(bob, bobSync.str("next_batch"));
    EXPECT_EQ(later.json[QStringLiteral("device_one_time_keys_count")][QStringLiteral("signed_curve25519")].toInt(), 0);
    EXPECT_EQ(later.json[QStringLiteral("device_unused_fallback_key_types")].toArray(), QJsonArray{}) << "the fallback key was used";

    // Keys must describe the uploading device, and a key id keeps its key.
    QJsonObject foreign = deviceKeys;
    foreign.insert(QStringLiteral("device_id"), QStringLiteral("OTHER"));
    EXPECT_EQ(bob->post(upload, QJsonObject{{QStringLiteral("device_keys"), foreign}}).errcode(), QStringLiteral("M_INVALID_PARAM"));
    EXPECT_EQ(bob->post(upload, QJsonObject{{QStringLiteral("one_time_keys"), QJsonObject{{QStringLiteral("signed_curve25519:AAAABA"), otk1}}}}).status, 200);
    EXPECT_EQ(bob->post(upload, QJsonObject{{QStringLiteral("one_time_keys"), QJsonObject{{QStringLiteral("signed_curve25519:AAAABA"), otk2}}}}).errcode(),
              QStringLiteral("M_INVALID_PARAM"));
}

TEST_F(HomeserverKeysTest, KeyChangesBetweenTokensListUsersInSharedRooms)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const QString roomId = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{bob.userId}}});
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(roomId))).status, 200);
    const QString from = sync(alice).str("next_batch");
    const QJsonObject keys{{QStringLiteral("user_id"), bob.userId}, {QStringLiteral("device_id"), bob.deviceId}, {QStringLiteral("keys"), QJsonObject{}}};
    ASSERT_EQ(bob->post(HsTestClient::client(QStringLiteral("/keys/upload")), QJsonObject{{QStringLiteral("device_keys"), keys}}).status, 200);
    const QString to = sync(alice, from).str("next_batch");
    const HsReply changes = alice->get(HsTestClient::client(QStringLiteral("/keys/changes")), {{"from", from}, {"to", to}});
    EXPECT_EQ(changes.json[QStringLiteral("changed")].toArray(), QJsonArray{bob.userId});
    EXPECT_TRUE(alice->get(HsTestClient::client(QStringLiteral("/keys/changes")), {{"from", to}, {"to", to}})
                    .json[QStringLiteral("changed")].toArray().isEmpty());
}

TEST_F(HomeserverKeysTest, CrossSigningKeysAndSignaturesArePublished)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const auto key = [&](const QString &usage, const QString &pub) {
        return QJsonObject{{QStringLiteral("user_id"), bob.userId},
                           {QStringLiteral("usage"), QJsonArray{usage}},
                           {QStringLiteral("keys"), QJsonObject{{QStringLiteral("ed25519:") + pub, pub}}}};
    };
    const QString upload = HsTestClient::client(QStringLiteral("/keys/device_signing/upload"));
    const QJsonObject keys{{QStringLiteral("master_key"), key(QStringLiteral("master"), QStringLiteral("MASTERPUB"))},
                           {QStringLiteral("self_signing_key"), key(QStringLiteral("self_signing"), QStringLiteral("SELFPUB"))},
                           {QStringLiteral("user_signing_key"), key(QStringLiteral("user_signing"), QStringLiteral("USERPUB"))}};
    ASSERT_EQ(bob->post(upload, keys).status, 200) << "the first upload needs no password";
    EXPECT_EQ(bob->post(upload, keys).status, 401) << "replacing them does";

    // A server that predates the first-upload rule asks for the password
    // from the start.
    server.setFirstCrossSigningUploadWithoutAuth(false);
    const User carol = registerUser(QStringLiteral("carol"));
    QJsonObject carolKeys;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        QJsonObject k = it.value().toObject();
        k[QStringLiteral("user_id")] = carol.userId;
        carolKeys.insert(it.key(), k);
    }
    const HsReply asked = carol->post(upload, carolKeys);
    ASSERT_EQ(asked.status, 401);
    EXPECT_EQ(asked.json[QStringLiteral("flows")][0][QStringLiteral("stages")][0], QStringLiteral("m.login.password"));
    const auto withPassword = [&](const QString &password) {
        QJsonObject body = carolKeys;
        body.insert(QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                                        {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                                                   {QStringLiteral("user"), carol.userId}}},
                                                        {QStringLiteral("password"), password},
                                                        {QStringLiteral("session"), asked.str("session")}});
        return carol->post(upload, body);
    };
    EXPECT_EQ(withPassword(QStringLiteral("wrong")).errcode(), QStringLiteral("M_FORBIDDEN"));
    EXPECT_EQ(withPassword(QStringLiteral("secret-pw")).status, 200);
    server.setFirstCrossSigningUploadWithoutAuth(true);

    // Another user's signature on bob's master key lands on the published key.
    const QJsonObject signature{{QStringLiteral("signatures"), QJsonObject{{alice.userId, QJsonObject{{QStringLiteral("ed25519:ALICEUSK"), QStringLiteral("sig")}}}}}};
    const HsReply signedUp = alice->post(HsTestClient::client(QStringLiteral("/keys/signatures/upload")),
                                         QJsonObject{{bob.userId, QJsonObject{{QStringLiteral("MASTERPUB"), signature}, {QStringLiteral("NOPE"), signature}}}});
    ASSERT_EQ(signedUp.status, 200);
    EXPECT_TRUE(signedUp.json[QStringLiteral("failures")][bob.userId].toObject().contains(QStringLiteral("NOPE")));

    const QJsonObject query{{QStringLiteral("device_keys"), QJsonObject{{bob.userId, QJsonArray{}}}}};
    const HsReply seenByAlice = alice->post(HsTestClient::client(QStringLiteral("/keys/query")), query);
    EXPECT_EQ(seenByAlice.json[QStringLiteral("master_keys")][bob.userId][QStringLiteral("signatures")][alice.userId]
                  [QStringLiteral("ed25519:ALICEUSK")], QStringLiteral("sig"));
    EXPECT_TRUE(seenByAlice.json[QStringLiteral("self_signing_keys")].toObject().contains(bob.userId));
    EXPECT_FALSE(seenByAlice.json[QStringLiteral("user_signing_keys")].toObject().contains(bob.userId)) << "private to bob";
    EXPECT_TRUE(bob->post(HsTestClient::client(QStringLiteral("/keys/query")), query)
                    .json[QStringLiteral("user_signing_keys")].toObject().contains(bob.userId));
}

TEST_F(HomeserverKeysTest, KeyBackupKeepsTheBestCopyOfEachSession)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const QString versionPath = HsTestClient::client(QStringLiteral("/room_keys/version"));
    EXPECT_EQ(alice->get(versionPath).errcode(), QStringLiteral("M_NOT_FOUND")) << "no backup yet";
    const QJsonObject create{{QStringLiteral("algorithm"), QStringLiteral("m.megolm_backup.v1.curve25519-aes-sha2")},
                             {QStringLiteral("auth_data"), QJsonObject{{QStringLiteral("public_key"), QStringLiteral("pub")}}}};
    const QString v1 = alice->post(versionPath, create).str("version");
    ASSERT_FALSE(v1.isEmpty());

    const auto data = [](int firstIndex, bool verified, const QString &marker) {
        return QJsonObject{{QStringLiteral("first_message_index"), firstIndex},
                           {QStringLiteral("forwarded_count"), 0},
                           {QStringLiteral("is_verified"), verified},
                           {QStringLiteral("session_data"), QJsonObject{{QStringLiteral("ciphertext"), marker}}}};
    };
    const QString room = HsTestClient::seg(QStringLiteral("!room:localhost"));
    const QString session = HsTestClient::client(QStringLiteral("/room_keys/keys/%1/sess1").arg(room));
    const QString readBack = HsTestClient::client(QStringLiteral("/room_keys/keys/%1/sess1").arg(room));
    struct Step
    {
        const char *name;
        QJsonObject data;
        const char *kept;
    };
    const Step steps[] = {
        {"first copy", data(5, false, QStringLiteral("a")), "a"},
        {"later index loses", data(9, false, QStringLiteral("b")), "a"},
        {"earlier index wins", data(2, false, QStringLiteral("c")), "c"},
        {"verified beats index", data(7, true, QStringLiteral("d")), "d"},
        {"unverified never replaces verified", data(0, false, QStringLiteral("e")), "d"},
    };
    for (const Step &step : steps) {
        const HsReply stored = alice->raw("PUT", session, QJsonDocument(step.data).toJson(), {{"version", v1}});
        ASSERT_EQ(stored.status, 200) << step.name << stored.raw.constData();
        EXPECT_EQ(stored.json[QStringLiteral("count")].toInt(), 1) << step.name;
        const HsReply got = alice->get(readBack, {{"version", v1}});
        EXPECT_EQ(got.json[QStringLiteral("session_data")][QStringLiteral("ciphertext")].toString(), QLatin1String(step.kept)) << step.name;
    }
    const HsReply info = alice->get(versionPath);
    EXPECT_EQ(info.str("version"), v1);
    EXPECT_EQ(info.json[QStringLiteral("count")].toInt(), 1);
    EXPECT_TRUE(info.json[QStringLiteral("etag")].isString());
    EXPECT_TRUE(alice->get(HsTestClient::client(QStringLiteral("/room_keys/keys")), {{"version", v1}})
                    .json[QStringLiteral("rooms")][QStringLiteral("!room:localhost")][QStringLiteral("sessions")].toObject().contains(QStringLiteral("sess1")));

    // A newer backup makes writes to the old one fail with the current version named.
    const QString v2 = alice->post(versionPath, create).str("version");
    const HsReply stale = alice->raw("PUT", session, QJsonDocument(data(0, true, QStringLiteral("x"))).toJson(), {{"version", v1}});
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(stale.errcode(), QStringLiteral("M_WRONG_ROOM_KEYS_VERSION"));
    EXPECT_EQ(stale.str("current_version"), v2);

    ASSERT_EQ(alice->del(versionPath + QStringLiteral("/") + v2).status, 200);
    EXPECT_EQ(alice->del(versionPath + QStringLiteral("/") + v2).status, 200) << "deleting twice is fine";
    EXPECT_EQ(alice->get(versionPath).str("version"), v1) << "the older backup is current again";
    EXPECT_EQ(alice->get(versionPath + QStringLiteral("/") + v2).errcode(), QStringLiteral("M_NOT_FOUND"));
}

namespace {

QStringList toDeviceMarks(const HsReply &sync)
{
    QStringList marks;
    for (const QJsonValue &event : sync.json[QStringLiteral("to_device")][QStringLiteral("events")].toArray())
        marks.append(event[QStringLiteral("content")][QStringLiteral("mark")].toString());
    return marks;
}

QJsonObject toDeviceBody(const QString &userId, const QString &deviceId, const QString &mark)
{
    return QJsonObject{{QStringLiteral("messages"),
                        QJsonObject{{userId, QJsonObject{{deviceId, QJsonObject{{QStringLiteral("mark"), mark}}}}}}}};
}

} // namespace

TEST_F(HomeserverKeysTest, ToDeviceMessagesReachTheNamedDevicesOnceAndStayUntilAcknowledged)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User laptop = login(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const User bobPhone = login(QStringLiteral("bob"));
    const QString phoneSince = sync(alice).str("next_batch");
    const QString laptopSince = sync(laptop).str("next_batch");

    const auto send = [&](const User &from, const QString &txn, const QString &device, const QString &mark) {
        return from->put(HsTestClient::client(QStringLiteral("/sendToDevice/m.room.encrypted/") + txn),
                         toDeviceBody(alice.userId, device, mark)).status;
    };
    ASSERT_EQ(send(bob, QStringLiteral("t1"), QStringLiteral("*"), QStringLiteral("to all")), 200);
    ASSERT_EQ(send(bob, QStringLiteral("t2"), laptop.deviceId, QStringLiteral("to the laptop")), 200);
    // A retried transaction is not delivered twice; the same id from another device is another transaction.
    ASSERT_EQ(send(bob, QStringLiteral("t2"), laptop.deviceId, QStringLiteral("retried")), 200);
    ASSERT_EQ(send(bobPhone, QStringLiteral("t2"), laptop.deviceId, QStringLiteral("from the phone")), 200);
    ASSERT_EQ(send(bob, QStringLiteral("t3"), QStringLiteral("NOSUCHDEVICE"), QStringLiteral("lost")), 200);

    const HsReply phone = sync(alice, phoneSince);
    EXPECT_EQ(toDeviceMarks(phone), QStringList{QStringLiteral("to all")});
    const HsReply laptopSees = sync(laptop, laptopSince);
    EXPECT_EQ(toDeviceMarks(laptopSees),
              (QStringList{QStringLiteral("to all"), QStringLiteral("to the laptop"), QStringLiteral("from the phone")}));
    const QJsonObject first = laptopSees.json[QStringLiteral("to_device")][QStringLiteral("events")][0].toObject();
    EXPECT_EQ(first[QStringLiteral("type")], QStringLiteral("m.room.encrypted"));
    EXPECT_EQ(first[QStringLiteral("sender")], bob.userId);

    // A sync whose answer was lost is repeated from the same token and gets them again.
    EXPECT_EQ(toDeviceMarks(sync(laptop, laptopSince)).size(), 3);
    // The next token acknowledges them; even an initial sync no longer brings them.
    EXPECT_TRUE(toDeviceMarks(sync(laptop, laptopSees.str("next_batch"))).isEmpty());
    EXPECT_TRUE(toDeviceMarks(sync(laptop)).isEmpty());
    EXPECT_EQ(toDeviceMarks(sync(alice, phoneSince)), QStringList{QStringLiteral("to all")})
        << "one device's acknowledgement is not another's";

    EXPECT_EQ(bob->put(HsTestClient::client(QStringLiteral("/sendToDevice/m.test/t4")), QJsonObject{}).errcode(),
              QStringLiteral("M_MISSING_PARAM"));
}

TEST_F(HomeserverKeysTest, UsersWhoNoLongerShareARoomAreReportedAsLeft)
{
    const User alice = registerUser(QStringLiteral("alice"));
    const User bob = registerUser(QStringLiteral("bob"));
    const User carol = registerUser(QStringLiteral("carol"));
    const QJsonObject invite{{QStringLiteral("invite"), QJsonArray{bob.userId, carol.userId}}};
    const QString roomId = createRoom(alice, invite);
    const QString other = createRoom(alice, QJsonObject{{QStringLiteral("invite"), QJsonArray{carol.userId}}});
    const QString from = sync(alice).str("next_batch");
    for (const User *u : {&bob, &carol})
        ASSERT_EQ((*u)->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(roomId))).status, 200);
    ASSERT_EQ(carol->post(HsTestClient::client(QStringLiteral("/join/") + HsTestClient::seg(other))).status, 200);

    const HsReply joined = sync(alice, from);
    EXPECT_EQ(joined.json[QStringLiteral("device_lists")][QStringLiteral("changed")].toArray().size(), 2)
        << "members who join bring their devices into view";
    const QString afterJoin = joined.str("next_batch");
    for (const User *u : {&bob, &carol})
        ASSERT_EQ((*u)->post(HsTestClient::client(QStringLiteral("/rooms/%1/leave").arg(HsTestClient::seg(roomId)))).status, 200);

    const HsReply afterLeave = sync(alice, afterJoin);
    EXPECT_EQ(afterLeave.json[QStringLiteral("device_lists")][QStringLiteral("left")].toArray(), QJsonArray{bob.userId})
        << "carol still shares the other room";
    const HsReply changes = alice->get(HsTestClient::client(QStringLiteral("/keys/changes")),
                                       {{"from", afterJoin}, {"to", afterLeave.str("next_batch")}});
    EXPECT_EQ(changes.json[QStringLiteral("left")].toArray(), QJsonArray{bob.userId});
    EXPECT_FALSE(changes.json[QStringLiteral("changed")].toArray().contains(bob.userId));

    // An exhausted one-time key pool is reported as zero, not left out.
    const HsReply counts = bob->post(HsTestClient::client(QStringLiteral("/keys/upload")), QJsonObject{});
    EXPECT_EQ(counts.json[QStringLiteral("one_time_key_counts")].toObject(), (QJsonObject{{QStringLiteral("signed_curve25519"), 0}}));
}
