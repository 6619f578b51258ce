#include "E2eeHub.h"

#include "Await.h"
#include "e2ee/CanonicalJson.h"
#include "e2ee/DeviceList.h"

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace quelt::matrix::e2ee;
using namespace quelt::matrix::e2ee::test;
using quelt::test::await;

namespace {

const QString kCarol = QStringLiteral("@carol:hs");

TEST(DeviceListTest, OnlySelfSignedKeysOfTheRightDeviceAreTakenAndASigningKeyCannotBeSwapped)
{
    E2eeHub hub;
    Encryption &phone = hub.add(kCarol, "PHONE");
    Encryption &laptop = hub.add(kCarol, "LAPTOP");
    Encryption &other = hub.add(kCarol, "OTHER");
    const QJsonObject good = phone.deviceKeys();

    struct Case {
        const char *name;
        QJsonObject keys;
    };
    QJsonObject tampered = good;
    tampered["algorithms"] = QJsonArray{"m.olm.v1.curve25519-aes-sha2"};
    QJsonObject swappedCurve = good;
    QJsonObject inner = swappedCurve["keys"].toObject();
    inner["curve25519:PHONE"] = laptop.curve25519Key();
    swappedCurve["keys"] = inner;
    QJsonObject wrongUser = good;
    wrongUser["user_id"] = "@mallory:hs";
    QJsonObject unsignedKeys = good;
    unsignedKeys.remove("signatures");
    const std::vector<Case> refused = {
        {"tampered after signing", tampered},
        {"curve key swapped", swappedCurve},
        {"another user's id inside", wrongUser},
        {"no signature", unsignedKeys},
        {"keys of another device under this id", laptop.deviceKeys()},
    };
    for (const auto &item : refused) {
        DeviceList list;
        list.applyQuery(QJsonObject{{kCarol, QJsonObject{{"PHONE", item.keys}}}}, {kCarol});
        EXPECT_EQ(list.device(kCarol, "PHONE"), nullptr) << item.name;
    }

    DeviceList list;
    list.track({kCarol});
    EXPECT_EQ(list.outdatedUsers(), QStringList{kCarol});
    const QStringList changed = list.applyQuery(QJsonObject{{kCarol, QJsonObject{{"PHONE", good}}}}, {kCarol});
    EXPECT_EQ(changed, QStringList{kCarol});
    ASSERT_NE(list.device(kCarol, "PHONE"), nullptr);
    EXPECT_EQ(list.device(kCarol, "PHONE")->ed25519, phone.ed25519Key());
    EXPECT_TRUE(list.outdatedUsers().isEmpty());

    // Later the server hands out another (validly self-signed) identity under
    // the same device id: the one we know stays.
    QJsonObject impostor{{"user_id", kCarol},
                         {"device_id", "PHONE"},
                         {"algorithms", good["algorithms"]},
                         {"keys", QJsonObject{{"curve25519:PHONE", other.curve25519Key()},
                                              {"ed25519:PHONE", other.ed25519Key()}}}};
    const QString signature = other.signJson(impostor)["signatures"][kCarol]["ed25519:OTHER"].toString();
    impostor = withSignature(impostor, kCarol, "ed25519:PHONE", signature);
    ASSERT_TRUE(DeviceKeys::fromJson(impostor, kCarol, "PHONE")) << "a valid self-signed object";
    list.markChanged({kCarol});
    EXPECT_EQ(list.outdatedUsers(), QStringList{kCarol});
    list.applyQuery(QJsonObject{{kCarol, QJsonObject{{"PHONE", impostor}}}}, {kCarol});
    ASSERT_NE(list.device(kCarol, "PHONE"), nullptr);
    EXPECT_EQ(list.device(kCarol, "PHONE")->ed25519, phone.ed25519Key()) << "the known signing key stays";

    // A user we stopped sharing rooms with is no longer followed.
    list.markLeft({kCarol});
    EXPECT_FALSE(list.isTracked(kCarol));
    list.markChanged({kCarol});
    EXPECT_TRUE(list.outdatedUsers().isEmpty());
}

TEST(KeyUploadTest, KeysGoUpOnceAndAreToppedUpWhenTheServerRunsLow)
{
    E2eeHub hub;
    Encryption &device = hub.add(kCarol, "PHONE");
    EXPECT_TRUE(device.needsDeviceKeysUpload());
    await(device.afterSync());
    ASSERT_FALSE(hub.calls.isEmpty());
    const auto first = hub.calls.first();
    ASSERT_TRUE(first.first.endsWith("/keys/upload"));
    const QJsonObject body = first.second;
    EXPECT_EQ(body["device_keys"].toObject(), device.deviceKeys());
    const QJsonObject oneTime = body["one_time_keys"].toObject();
    EXPECT_EQ(oneTime.size(), 50);
    for (auto it = oneTime.begin(); it != oneTime.end(); ++it) {
        EXPECT_TRUE(it.key().startsWith("signed_curve25519:"));
        EXPECT_TRUE(verifySignedJson(it.value().toObject(), kCarol, "ed25519:PHONE", device.ed25519Key()));
    }
    const QJsonObject fallback = body["fallback_keys"].toObject();
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_TRUE(fallback.begin().value().toObject().value("fallback").toBool());
    EXPECT_FALSE(device.needsDeviceKeysUpload());

    // The server reports plenty: nothing to do.
    hub.calls.clear();
    SyncResponse plenty;
    plenty.oneTimeKeyCounts.insert("signed_curve25519", 50);
    plenty.unusedFallbackKeyTypes = QStringList{"signed_curve25519"};
    device.processSync(plenty);
    await(device.afterSync());
    for (const auto &call : std::as_const(hub.calls))
        EXPECT_FALSE(call.first.endsWith("/keys/upload"));

    // Keys were claimed and the fallback used: the count is topped up and a
    // new fallback key goes up, without the device keys again.
    hub.calls.clear();
    hub.oneTimeKeysOnServer[QString(kCarol) + "|PHONE"] = 10;
    SyncResponse low;
    low.oneTimeKeyCounts.insert("signed_curve25519", 10);
    low.unusedFallbackKeyTypes = QStringList{};
    device.processSync(low);
    await(device.afterSync());
    QList<QJsonObject> uploads;
    for (const auto &call : std::as_const(hub.calls))
        if (call.first.endsWith("/keys/upload"))
            uploads << call.second;
    ASSERT_EQ(uploads.size(), 2) << "the count asked first, then the top-up";
    EXPECT_TRUE(uploads.first().isEmpty()) << "an empty upload answers with the count as it is now";
    const QJsonObject topUp = uploads.last();
    EXPECT_FALSE(topUp.contains("device_keys"));
    EXPECT_EQ(topUp["one_time_keys"].toObject().size(), 40);
    EXPECT_EQ(topUp["fallback_keys"].toObject().size(), 1);
}

// A sync answer made before our upload reached the server reports the count
// without the keys just uploaded. Topping up from it put more keys on the
// server than the account keeps: the account dropped its oldest keys, and a
// peer that claimed one sent a message this device could never open
// (BAD_MESSAGE_KEY_ID).
TEST(KeyUploadTest, AStaleCountFromASyncNeverPutsMoreKeysOnTheServerThanTheAccountHolds)
{
    E2eeHub hub;
    Encryption &device = hub.add(kCarol, "PHONE");
    await(device.afterSync());
    const QString tag = QString(kCarol) + "|PHONE";
    ASSERT_EQ(hub.oneTimeKeysOnServer[tag], 50);
    for (int round = 0; round < 3; ++round) {
        SyncResponse stale;
        stale.oneTimeKeyCounts.insert("signed_curve25519", 0);
        stale.unusedFallbackKeyTypes = QStringList{"signed_curve25519"};
        device.processSync(stale);
        await(device.afterSync());
        EXPECT_EQ(hub.oneTimeKeysOnServer[tag], 50) << "after stale count " << round + 1;
    }
}

// The client tags each sync answer with the uploads sent when it was asked
// for. An answer asked for before the last upload ended is left out of the
// counts (a fallback key it says is used up included); one asked for after
// it is the server's count as it is, so a top-up needs no question first.
TEST(KeyUploadTest, ACountAskedForAfterTheLastUploadIsTrustedAndAnOlderOneIgnored)
{
    E2eeHub hub;
    Encryption &device = hub.add(kCarol, "PHONE");
    const quint64 before = device.keyUploadMark();
    await(device.afterSync());
    const QString tag = QString(kCarol) + "|PHONE";
    ASSERT_EQ(hub.oneTimeKeysOnServer[tag], 50);
    ASSERT_NE(device.keyUploadMark(), before);
    const auto uploads = [&] {
        QList<QJsonObject> bodies;
        for (const auto &call : std::as_const(hub.calls))
            if (call.first.endsWith("/keys/upload"))
                bodies << call.second;
        return bodies;
    };

    // Asked for while the first upload was on its way: nothing is sent.
    hub.calls.clear();
    SyncResponse older;
    older.oneTimeKeyCounts.insert("signed_curve25519", 0);
    older.unusedFallbackKeyTypes = QStringList{};
    device.processSync(older, before);
    await(device.afterSync());
    EXPECT_TRUE(uploads().isEmpty()) << "neither a count question nor new keys";

    // Asked for after it, reporting claims: one top-up, no question first.
    hub.calls.clear();
    hub.oneTimeKeysOnServer[tag] = 10;
    SyncResponse current;
    current.oneTimeKeyCounts.insert("signed_curve25519", 10);
    current.unusedFallbackKeyTypes = QStringList{"signed_curve25519"};
    device.processSync(current, device.keyUploadMark());
    await(device.afterSync());
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()["one_time_keys"].toObject().size(), 40);
    EXPECT_FALSE(sent.first().contains("fallback_keys")) << "the fallback key is unused";
    EXPECT_EQ(hub.oneTimeKeysOnServer[tag], 50);
}

// The keys are written before they go up: a device that stops right after
// the upload still holds every key the server hands out for it.
TEST(KeyUploadTest, KeysAreKeptBeforeTheyArePublished)
{
    E2eeHub hub;
    Encryption &device = hub.add(kCarol, "PHONE");
    await(device.afterSync());
    const QString tag = QString(kCarol) + "|PHONE";
    ASSERT_EQ(hub.writtenAtUpload[tag].size(), 1);
    QJsonObject published;
    for (const auto &call : std::as_const(hub.calls))
        if (call.first.endsWith("/keys/upload"))
            published = call.second["one_time_keys"].toObject();
    ASSERT_EQ(published.size(), 50);

    // The same device, restored from what it had written when the upload
    // went out, holds those keys still unpublished: it offers the same ones.
    E2eeHub restarted;
    Encryption &again = restarted.add(kCarol, "PHONE", hub.writtenAtUpload[tag].first());
    await(again.afterSync());
    QJsonObject offered;
    for (const auto &call : std::as_const(restarted.calls))
        if (call.first.endsWith("/keys/upload") && call.second.contains("one_time_keys"))
            offered = call.second["one_time_keys"].toObject();
    EXPECT_EQ(offered, published) << "the same keys, not new ones under the same ids";
}

} // namespace
