// The helpers that talk to a homeserver, against the test homeserver (or the
// server named by QUELT_TEST_HOMESERVER): the requests they make and what
// they make of the answers.

#include "Await.h"
#include "ClientInternals.h"
#include "ClientRoomEventSource.h"
#include "Clock.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "MatrixClient.h"
#include "MatrixClientExtension.h"
#include "MatrixEventExtension.h"
#include "MatrixEventLoaders.h"
#include "MatrixQueltLocalizations.h"
#include "MatrixRoomExtension.h"
#include "MatrixUriExt.h"
#include "QtGTestPrinters.h"
#include "S.h"
#include "TestHomeserver.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

class ExtensionsIntegration : public ::testing::Test {
protected:
    static QCoro::Task<QByteArray> pickleKeyOf(QString name) { co_return "pickle-" + name.toUtf8(); }

    // With `encrypted` the client has end-to-end encryption.
    std::unique_ptr<MatrixClient> signIn(const tesths::TestUser &user, bool encrypted = false)
    {
        matrix::MatrixClientConfig config = tesths::quietClientConfig(user.userId);
        if (encrypted)
            config.pickleKey = [](QString name) { return pickleKeyOf(name); };
        return tesths::signIn(user, m_transport, config);
    }

    // A room of alice's that bob has joined.
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        auto &env = HomeserverEnv::instance();
        const auto aliceUser = env.registerUser("ext-alice");
        const auto bobUser = env.registerUser("ext-bob");
        ASSERT_FALSE(aliceUser.userId.isEmpty());
        ASSERT_FALSE(bobUser.userId.isEmpty());
        alice = signIn(aliceUser);
        bob = signIn(bobUser);
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob->userId()};
        roomId = await(alice->createRoom(create));
        await(bob->joinRoom(roomId));
    }

    QList<tesths::RecordedRequest> requests(const QString &pathPart) const
    {
        QList<tesths::RecordedRequest> out;
        if (auto *hs = HomeserverEnv::instance().local()) {
            for (const auto &r : hs->requestLog())
                if (r.path.contains(pathPart) && r.path.contains(roomPathPart()))
                    out << r;
        }
        return out;
    }
    QString roomPathPart() const { return QString::fromUtf8(QUrl::toPercentEncoding(roomId)); }

    QString send(MatrixClient &client, const QJsonObject &content, const QString &type = "m.room.message")
    {
        return await(client.sendRoomEvent(roomId, type, content));
    }

    QByteArray fetch(const QUrl &url, const QString &token, int *status)
    {
        QNetworkRequest request(url);
        request.setRawHeader("authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(reply->isFinished() || finished.wait(10'000));
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return reply->readAll();
    }

    matrix::QtHttpTransport m_transport;
    QNetworkAccessManager m_network;
    std::unique_ptr<MatrixClient> alice;
    std::unique_ptr<MatrixClient> bob;
    QString roomId;
};

TEST_F(ExtensionsIntegration, RelationsAskForOnePageOfTheRightRelation)
{
    const auto target = send(*alice, {{"msgtype", "m.text"}, {"body", "root"}});
    send(*bob, {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", "donate_venom_VENOM_2_tx"}}}},
         "m.reaction");
    send(*bob, {{"msgtype", "m.text"}, {"body", "in thread"},
                {"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", target}}}});

    if (auto *hs = HomeserverEnv::instance().local())
        hs->clearRequestLog();
    ClientRoomEventSource source(*alice);
    matrix::MatrixEvent root;
    root.eventId = target;
    root.roomId = roomId;

    const auto reactions = await(MatrixEventLoaders::reactions(root, source, nullptr));
    ASSERT_EQ(reactions.events.size(), 1);
    EXPECT_EQ(reactions.events[0].type, "m.reaction");
    const auto thread = await(MatrixEventLoaders::threadEvents(root, source, nullptr));
    ASSERT_EQ(thread.events.size(), 1);
    EXPECT_EQ(thread.events[0].content.value("body").toString(), "in thread");

    // The donation text names the author of the message it is attached to.
    matrix::Room room(roomId);
    EXPECT_EQ(await(MatrixEventLoaders::calcLocalizedDonateBody(reactions.events[0], room, alice->userId(), false, source)),
              "You received 2 VENOM from " + MatrixQueltLocalizations::userDisplayName(bob->userId(), {}));

    // A target the server does not know is left out of the text.
    auto orphan = reactions.events[0];
    orphan.content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$unknown:nowhere"},
                                                   {"key", "donate_venom_VENOM_2_tx"}}}};
    EXPECT_EQ(await(MatrixEventLoaders::calcLocalizedDonateBody(orphan, room, alice->userId(), false, source)),
              MatrixQueltLocalizations::userDisplayName(bob->userId(), {}) + " donate 2 VENOM");

    if (!HomeserverEnv::instance().local())
        return;
    const auto relations = requests("/relations/");
    ASSERT_EQ(relations.size(), 2);
    const QString base = "/_matrix/client/v1/rooms/" + roomPathPart() + "/relations/" + QUrl::toPercentEncoding(target);
    EXPECT_EQ(relations[0].method, "GET");
    EXPECT_EQ(relations[0].path, base + "/m.annotation");
    EXPECT_EQ(relations[0].query.queryItemValue("limit"), "100");
    EXPECT_FALSE(relations[0].query.hasQueryItem("recurse"));
    EXPECT_FALSE(relations[0].query.hasQueryItem("from"));
    EXPECT_EQ(relations[1].path, base + "/m.thread");
    EXPECT_EQ(relations[1].query.queryItemValue("limit"), "100");
    EXPECT_EQ(relations[1].query.queryItemValue("recurse"), "true");
}

TEST_F(ExtensionsIntegration, UnreadMessagesPageBackThroughTheHistory)
{
    constexpr int kSent = 14;
    for (int i = 1; i <= kSent; ++i)
        send(*bob, {{"msgtype", "m.text"}, {"body", QString("unread %1").arg(i)}});
    await(alice->oneShotSync());
    const auto *room = alice->room(roomId);
    ASSERT_NE(room, nullptr);
    ASSERT_GE(room->notificationCount(), kSent);

    if (auto *hs = HomeserverEnv::instance().local())
        hs->clearRequestLog();
    ClientRoomEventSource source(*alice);
    const auto unread = await(MatrixRoomExtension::unreadMessages(*room, source));
    ASSERT_EQ(unread.size(), room->notificationCount());
    for (int i = 0; i < kSent; ++i)
        EXPECT_EQ(unread[i].content.value("body").toString(), QString("unread %1").arg(kSent - i)) << "newest first";

    if (!HomeserverEnv::instance().local())
        return;
    const auto pages = requests("/messages");
    ASSERT_GE(pages.size(), 2) << "more unread events than one page holds";
    for (int i = 0; i < pages.size(); ++i) {
        const auto &query = pages[i].query;
        EXPECT_EQ(pages[i].path, "/_matrix/client/v3/rooms/" + roomPathPart() + "/messages");
        EXPECT_EQ(query.queryItemValue("dir"), "b");
        EXPECT_FALSE(query.hasQueryItem("limit"));
        EXPECT_EQ(QJsonDocument::fromJson(query.queryItemValue("filter", QUrl::FullyDecoded).toUtf8()).object(),
                  (QJsonObject{{"unread_thread_notifications", true}}));
        EXPECT_EQ(query.hasQueryItem("from"), i > 0);
    }
}

// A message whose room key comes with the next sync: the helpers' decryption
// gives the client's undecryptable form first, and the readable message after
// the one sync it runs.
TEST_F(ExtensionsIntegration, DecryptionThroughTheClientRetriesOnceAfterASync)
{
    auto &env = HomeserverEnv::instance();
    auto carol = signIn(env.registerUser("ext-carol"), true);
    auto dave = signIn(env.registerUser("ext-dave"), true);
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {dave->userId()};
    create.initialState = {matrix::StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString secretRoom = await(carol->createRoom(create));
    await(dave->oneShotSync());
    await(dave->joinRoom(secretRoom));
    await(dave->oneShotSync());
    await(dave->oneShotSync()); // its device keys are up
    await(carol->oneShotSync());
    const QString eventId = await(carol->sendRoomEvent(secretRoom, "m.room.message", {{"msgtype", "m.text"}, {"body", "psst"}}));

    ClientEventDecryption decryption(*dave);
    ASSERT_TRUE(decryption.isAvailable());
    ASSERT_TRUE(decryption.hasSynced());
    const matrix::MatrixEvent fetched = await(dave->getRoomEvent(secretRoom, eventId));
    ASSERT_EQ(fetched.type, "m.room.encrypted");
    EXPECT_EQ(MatrixEventExtension::messageType(await(decryption.decrypt(fetched))), "m.bad.encrypted")
        << "the key has not come yet";
    const matrix::MatrixEvent read = await(MatrixEventLoaders::decrypt(fetched, &decryption));
    EXPECT_EQ(read.type, "m.room.message");
    EXPECT_EQ(read.content.value("body").toString(), "psst");

    ClientEventDecryption plain(*alice);
    EXPECT_FALSE(plain.isAvailable()) << "a client without end-to-end encryption";
}

TEST_F(ExtensionsIntegration, MediaAddressesServeTheUpload)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QUrl mxc(await(alice->uploadContent(png, "red.png", "image/png")));
    ASSERT_EQ(mxc.scheme(), "mxc");

    int status = 0;
    const matrix::MediaEndpoints media = await(alice->mediaEndpoints());
    const auto download = MatrixUriExt::getDownloadUriV1(mxc, media);
    EXPECT_EQ(fetch(download, quelt::matrix::ClientInternals::accessToken(*alice), &status), png);
    EXPECT_EQ(status, 200);

    const auto thumbnailUrl = MatrixUriExt::getThumbnailUriV1(mxc, media, 16, 16);
    const auto thumbnail = QImage::fromData(fetch(thumbnailUrl, quelt::matrix::ClientInternals::accessToken(*alice), &status));
    EXPECT_EQ(status, 200);
    // Servers answer with one of their prepared sizes, never smaller than asked.
    EXPECT_GE(thumbnail.width(), 16);
    EXPECT_EQ(thumbnail.width(), thumbnail.height()) << "cropped to the asked shape";

    if (media.api() == matrix::MediaApi::Authenticated) {
        fetch(download, QString(), &status);
        EXPECT_EQ(status, 401) << "the media paths are authenticated";
    }
}

TEST_F(ExtensionsIntegration, DiscoveryAndUnignoring)
{
    const auto info = await(MatrixClientExtension::getWellKnownWithoutAdditionalProperties(
        m_transport, Clock::system(), alice->homeserver(), 5s));
    EXPECT_TRUE(info.homeserver.isValid());
    EXPECT_TRUE(info.additionalProperties.isEmpty());
    if (auto *hs = HomeserverEnv::instance().local()) {
        hs->failNext("GET", "/.well-known/matrix/client$", 404, {{"errcode", "M_NOT_FOUND"}, {"error", "none"}});
        try {
            await(MatrixClientExtension::getWellKnownWithoutAdditionalProperties(m_transport, Clock::system(),
                                                                                  alice->homeserver(), 5s));
            FAIL() << "a missing document was accepted";
        } catch (const matrix::MatrixException &e) {
            EXPECT_EQ(e.httpStatus(), 404);
            EXPECT_EQ(e.errcode(), "M_NOT_FOUND");
        }
    }

    const QString carol = "@carol:example.org";
    await(alice->setIgnoredUsers({bob->userId(), carol}));
    if (auto *hs = HomeserverEnv::instance().local())
        hs->clearRequestLog();
    try {
        await(MatrixClientExtension::unignoreUsers(*alice, {bob->userId(), "carol:example.org"}));
        FAIL() << "an id without the at sign was accepted";
    } catch (const matrix::MatrixException &e) {
        EXPECT_EQ(e.error(), "carol:example.org is not a valid mxid!");
    }
    if (auto *hs = HomeserverEnv::instance().local()) {
        EXPECT_TRUE(hs->requestLog().isEmpty()) << "nothing is sent for a malformed id";
    }

    await(MatrixClientExtension::unignoreUsers(*alice, {bob->userId()}));
    EXPECT_EQ(alice->ignoredUsers(), QStringList{carol});
}

} // namespace
