// Files sent into an encrypted room reach the server only as ciphertext and
// come back whole through the event's description; against the test
// homeserver or the one named by QUELT_TEST_HOMESERVER.

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "MatrixClient.h"
#include "TaskRunner.h"

#include "Clock.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using namespace quelt::matrix::test;
using quelt::tesths::HomeserverEnv;

namespace {

// The key is taken by value so that the coroutine frame holds its own copy; the lambda that calls
// this is a plain function, so no coroutine depends on the lambda's captures staying alive.
QCoro::Task<QByteArray> keyTask(QByteArray key)
{
    co_return key;
}

// Gives each test a freshly registered user, signed in with a store in a temporary directory.
// createRoom() waits until the client itself knows the room, and sentContent() sends a file and
// hands back the event content the client announced for it.
class EncryptedAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto user = HomeserverEnv::instance().registerUser("efile");
        // A fatal failure here skips the test body but still runs TearDown(), which is why that
        // one checks client for null.
        ASSERT_FALSE(user.userId.isEmpty());
        MatrixClientConfig config;
        config.clientName = QStringLiteral("efile");
        config.syncLongPoll = 5s;
        // Stands in for the secure store's key of this account.
        const QByteArray pickle = QUuid::createUuid().toByteArray();
        config.pickleKey = [pickle](QString) { return keyTask(pickle); };
        client = quelt::tesths::signIn(user, m_transport, config,
                                       MatrixStore::open(m_dir.filePath("efile.db"), "key-efile"), "efile");
    }

    void TearDown() override
    {
        if (client)
            client->stopSync();
    }

    QString createRoom(bool encrypted)
    {
        CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        if (encrypted)
            create.initialState.append({QStringLiteral("m.room.encryption"), QString(),
                                        QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}});
        const QString roomId = runTask(client->createRoom(create));
        QSignalSpy spy(client.get(), &MatrixClient::synced);
        // Waits for the client's own view of the room to agree with the request, not just for the
        // server's reply. Each pass lasts until a sync or 10 s, so 20 passes give up after at most
        // 200 s. Giving up fails here only if the room is still unknown; a wrong encryption state
        // is left for the tests to notice.
        for (int i = 0; i < 20 && !(client->room(roomId) && client->room(roomId)->isEncrypted() == encrypted); ++i)
            spy.wait(10'000);
        EXPECT_TRUE(client->room(roomId));
        return roomId;
    }

    // The content as the client built it, before any event encryption.
    QJsonObject sentContent(const QString &roomId, OutgoingFile file, SentFile *sent = nullptr)
    {
        QJsonObject content;
        // The slot writes to a local through a reference, so the connection is cut before this
        // function returns; a later send would otherwise write to a dead variable. If the signal
        // never comes, the result is an empty object and the callers' checks on its fields fail.
        auto connection = QObject::connect(client.get(), &MatrixClient::sendStarted,
                                           [&](const QString &, const QString &, const QString &, const QJsonObject &c) {
                                               content = c;
                                           });
        const SentFile result = runTask(client->sendFile(roomId, std::move(file)));
        QObject::disconnect(connection);
        if (sent)
            *sent = result;
        return content;
    }

    // Order matters: members are destroyed in reverse, so the client goes first, while the
    // transport it uses and the directory holding its database still exist.
    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    std::unique_ptr<MatrixClient> client;
};

QByteArray pngOf(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST_F(EncryptedAttachmentTest, PictureAndThumbnailTravelAsCiphertextAndOpenAgain)
{
    const QString roomId = createRoom(true);
    ASSERT_TRUE(client->room(roomId)->isEncrypted());
    // Four times as wide as high, so that the thumbnail's expected size further down also proves
    // that the proportions are kept.
    const QByteArray png = pngOf(1600, 400);
    SentFile sent;
    auto *local = HomeserverEnv::instance().local();
    // Drops the requests made for signing in and creating the room, so that the upload count
    // covers this one file.
    if (local)
        local->clearRequestLog();
    const QJsonObject content = sentContent(roomId, {png, "wide.png", "image/png", std::nullopt, {}, {}, {}}, &sent);
    if (local) {
        // Neither the picture, nor its name, nor the key to it reaches the server in clear.
        const QByteArray key = content.value("file").toObject().value("key").toObject().value("k").toString().toLatin1();
        int uploads = 0;
        for (const auto &request : local->requestLog()) {
            // The four bytes every PNG file begins with; finding them in a body would mean that
            // image data went out unencrypted.
            EXPECT_FALSE(request.body.contains("\x89PNG")) << request.path.toStdString();
            EXPECT_FALSE(request.body.contains("wide.png")) << request.path.toStdString();
            EXPECT_FALSE(request.body.contains(key)) << request.path.toStdString();
            if (request.path.contains("/media/") && request.path.endsWith("/upload")) {
                ++uploads;
                EXPECT_FALSE(request.query.hasQueryItem("filename"));
            }
        }
        EXPECT_EQ(uploads, 2) << "the picture and its thumbnail";
    }

    ASSERT_TRUE(content.contains("file"));
    EXPECT_FALSE(content.contains("url")) << "an encrypted room never gets a plain address";
    EXPECT_EQ(content.value("msgtype").toString(), "m.image");
    EXPECT_EQ(content.value("file").toObject().value("url").toString(), sent.contentUri);
    const QJsonObject info = content.value("info").toObject();
    EXPECT_EQ(info.value("w").toInt(), 1600);
    ASSERT_TRUE(info.contains("thumbnail_file"));
    EXPECT_FALSE(info.contains("thumbnail_url"));
    EXPECT_EQ(info.value("thumbnail_file").toObject().value("url").toString(), sent.thumbnailUri);

    // What the server keeps is not the picture.
    const QByteArray stored = runTask(client->downloadMedia(sent.contentUri));
    // The attachment cipher is a stream mode without padding, so the ciphertext is exactly as long
    // as the picture and only the bytes differ.
    EXPECT_EQ(stored.size(), png.size());
    EXPECT_NE(stored, png);
    EXPECT_FALSE(stored.startsWith("\x89PNG"));

    EXPECT_EQ(runTask(client->downloadEventMedia(content)), png);
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(runTask(client->downloadEventMedia(content, true))));
    // The longer side is scaled to the limit and the other follows: 1600 x 400 is 4:1, so the
    // height is a quarter of the width.
    EXPECT_EQ(thumbnail.size(), QSize(kMaxThumbnailSide, kMaxThumbnailSide / 4));
}

TEST_F(EncryptedAttachmentTest, AFileThatDoesNotMatchItsHashIsNotOpened)
{
    const QString roomId = createRoom(true);
    const QByteArray document = "minutes of the meeting\n";
    QJsonObject content = sentContent(roomId, {document, "minutes.txt", "text/plain", std::nullopt, {}, {}, {}});
    ASSERT_TRUE(content.contains("file"));
    EXPECT_FALSE(content.value("info").toObject().contains("thumbnail_file"));
    EXPECT_EQ(runTask(client->downloadEventMedia(content)), document);

    // Another upload presented under this file's key and hash.
    const QString other = runTask(client->uploadContent(QByteArray(document.size(), 'x'), {}, {}));
    // Only the address changes; key, counter block and hash remain those of the real file.
    QJsonObject swapped = content.value("file").toObject();
    swapped.insert("url", other);
    content.insert("file", swapped);
    // Caught by hand because EXPECT_THROW would check the type of the exception but not its kind.
    try {
        runTask(client->downloadEventMedia(content));
        ADD_FAILURE() << "a file that fails its hash was decrypted";
    } catch (const MatrixException &error) {
        EXPECT_EQ(error.kind(), MatrixException::Kind::BadResponse);
    }

    QJsonObject broken = content;
    // A description with an address and a version but neither key nor hash has to be refused, and
    // so does content that names no media at all.
    broken.insert("file", QJsonObject{{"url", other}, {"v", "v2"}});
    EXPECT_THROW(runTask(client->downloadEventMedia(broken)), MatrixException);
    EXPECT_THROW(runTask(client->downloadEventMedia(QJsonObject{{"body", "no media"}})), MatrixException);
}

TEST_F(EncryptedAttachmentTest, PlainRoomsKeepPlainAddresses)
{
    const QString roomId = createRoom(false);
    const QByteArray document = "public notice\n";
    const QJsonObject content = sentContent(roomId, {document, "notice.txt", "text/plain", std::nullopt, {}, {}, {}});
    EXPECT_FALSE(content.contains("file"));
    // The raw download equals the document, so nothing was encrypted on the way; the next line
    // shows that downloadEventMedia() handles a plain url as well.
    EXPECT_EQ(runTask(client->downloadMedia(content.value("url").toString())), document);
    EXPECT_EQ(runTask(client->downloadEventMedia(content)), document);
}

namespace {

// Both generations of servers: those with authenticated media (Matrix v1.11)
// and those that serve only the older media paths. The test homeserver is
// switched to each; a server named by QUELT_TEST_HOMESERVER runs the case it
// matches.
class EncryptedPictureOnEveryServer : public EncryptedAttachmentTest, public ::testing::WithParamInterface<MediaApi> {
protected:
    void SetUp() override
    {
        m_local = HomeserverEnv::instance().local();
        // Set before the base class signs in, so the client meets only one kind of server during
        // its whole life.
        if (m_local)
            m_local->setAuthenticatedMedia(GetParam() == MediaApi::Authenticated);
        EncryptedAttachmentTest::SetUp();
    }

    void TearDown() override
    {
        if (receiver)
            receiver->stopSync();
        EncryptedAttachmentTest::TearDown();
        // The homeserver is shared through HomeserverEnv::instance(), so the setting is put back
        // for the tests that run afterwards.
        if (m_local)
            m_local->setAuthenticatedMedia(true);
    }

    template <typename Predicate>
    static bool syncUntil(MatrixClient &c, Predicate predicate)
    {
        QSignalSpy spy(&c, &MatrixClient::synced);
        // The predicate is tested before each wait, so a state already reached returns at once
        // instead of waiting for another sync, and it is tested once more after the last wait.
        for (int i = 0; i < 20 && !predicate(); ++i)
            spy.wait(10'000);
        return predicate();
    }

    quelt::tesths::TestHomeserver *m_local = nullptr;
    std::unique_ptr<MatrixClient> receiver;
};

const MatrixEvent *findImage(const MatrixClient &c, const QString &roomId)
{
    const Room *room = c.room(roomId);
    if (!room)
        return nullptr;
    for (const auto &event : room->timeline())
        if (event.type == QLatin1String("m.room.message") && event.messageType() == QLatin1String("m.image"))
            return &event;
    return nullptr;
}

} // namespace

TEST_P(EncryptedPictureOnEveryServer, TheReceiverDownloadsAndDecryptsThePicture)
{
    // The local homeserver has been switched to the wanted mode already; a foreign one cannot be,
    // so the case that does not fit it is skipped.
    if (!m_local && MediaEndpoints::apiFor(runTask(client->getVersions())) != GetParam())
        GTEST_SKIP() << "the server named by QUELT_TEST_HOMESERVER serves the other media paths";

    const auto bob = HomeserverEnv::instance().registerUser("epicture");
    ASSERT_FALSE(bob.userId.isEmpty());
    MatrixClientConfig config;
    config.clientName = QStringLiteral("epicture");
    config.syncLongPoll = 5s;
    const QByteArray pickle = QUuid::createUuid().toByteArray();
    config.pickleKey = [pickle](QString) { return keyTask(pickle); };
    receiver = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(),
                                              MatrixStore::open(m_dir.filePath("epicture.db"), "key-epicture"));
    receiver->setHomeserver(HomeserverEnv::instance().baseUrl());
    // Cuts the local part out of the user ID: for "@bob:host" the colon is at 4, so mid(1, 3)
    // gives "bob".
    runTask(receiver->loginWithPassword(bob.userId.mid(1, bob.userId.indexOf(':') - 1), bob.password, "epicture"));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*client));
    ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*receiver));

    CreateRoomRequest create;
    create.preset = QStringLiteral("private_chat");
    create.invite = {bob.userId};
    create.initialState = {{QStringLiteral("m.room.encryption"), QString(), QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}};
    const QString roomId = runTask(client->createRoom(create));
    ASSERT_TRUE(syncUntil(*receiver, [&] { return receiver->room(roomId) && receiver->room(roomId)->membership() == "invite"; }));
    runTask(receiver->joinRoom(roomId));
    // The sender has to see both members joined before sending, since a room key is shared only
    // with the devices of members it knows of at that moment.
    ASSERT_TRUE(syncUntil(*client, [&] { return client->room(roomId) && client->room(roomId)->members("join").size() == 2; }));
    ASSERT_TRUE(syncUntil(*receiver, [&] { return receiver->room(roomId)->isEncrypted(); }));

    if (m_local)
        m_local->clearRequestLog();
    const QByteArray png = pngOf(900, 300);
    sentContent(roomId, {png, "view.png", "image/png", std::nullopt, {}, {}, {}});
    ASSERT_TRUE(syncUntil(*receiver, [&] { return findImage(*receiver, roomId) != nullptr; }))
        << "the receiver reads the picture's message";
    // Copied out of the timeline before further tasks run the event loop, and taken from the
    // receiver's side, so the key and hash used below are those that travelled inside the
    // encrypted event.
    const QJsonObject content = findImage(*receiver, roomId)->content;
    ASSERT_TRUE(content.contains("file"));

    EXPECT_EQ(runTask(receiver->downloadEventMedia(content)), png);
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(runTask(receiver->downloadEventMedia(content, true))));
    EXPECT_EQ(thumbnail.width(), kMaxThumbnailSide);

    if (m_local) {
        // The sender and the receiver share one transport and one request log; the access token
        // tells their downloads apart.
        const QByteArray receiverAuth = "Bearer " + quelt::matrix::ClientInternals::accessToken(*receiver).toUtf8();
        const QString expected = GetParam() == MediaApi::Authenticated ? "/_matrix/client/v1/media/download/"
                                                                       : "/_matrix/media/v3/download/";
        int downloads = 0;
        for (const auto &request : m_local->requestLog()) {
            if (request.method != "GET" || !request.path.contains("/download/"))
                continue;
            EXPECT_TRUE(request.path.startsWith(expected)) << request.path.toStdString();
            // Adds 1 for a download by the receiver and 0 for another's, while the path check
            // above applies to every download in the log.
            downloads += request.authorization == receiverAuth;
        }
        EXPECT_EQ(downloads, 2) << "the picture and its thumbnail, by the receiver";
    }
}

INSTANTIATE_TEST_SUITE_P(MediaPaths, EncryptedPictureOnEveryServer,
                         ::testing::Values(MediaApi::Authenticated, MediaApi::Legacy),
                         [](const ::testing::TestParamInfo<MediaApi> &info) {
                             // Supplies a readable suffix for the test name in place of an index;
                             // gtest accepts only letters, digits and underscores here, and each
                             // name must be unique.
                             return info.param == MediaApi::Authenticated ? "Authenticated" : "Legacy";
                         });
