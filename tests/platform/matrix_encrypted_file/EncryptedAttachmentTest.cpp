// Files sent into an encrypted room reach the server only as ciphertext and
// come back whole through the event's description; against the test
// homeserver or the one named by QUELT_TEST_HOMESERVER.

#include "HomeserverEnv.h"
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

QCoro::Task<QByteArray> keyTask(QByteArray key)
{
    co_return key;
}

class EncryptedAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto user = HomeserverEnv::instance().registerUser("efile");
        ASSERT_FALSE(user.userId.isEmpty());
        MatrixClientConfig config;
        config.clientName = QStringLiteral("efile");
        config.syncLongPoll = 5s;
        // Stands in for the secure store's key of this account.
        const QByteArray pickle = QUuid::createUuid().toByteArray();
        config.pickleKey = [pickle](QString) { return keyTask(pickle); };
        client = std::make_unique<MatrixClient>(config, m_transport, quelt::Clock::system(),
                                                MatrixStore::open(m_dir.filePath("efile.db"), "key-efile"));
        client->setHomeserver(HomeserverEnv::instance().baseUrl());
        runTask(client->loginWithPassword(user.userId.mid(1, user.userId.indexOf(':') - 1), user.password, "efile"));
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
        for (int i = 0; i < 20 && !(client->room(roomId) && client->room(roomId)->isEncrypted() == encrypted); ++i)
            spy.wait(10'000);
        EXPECT_TRUE(client->room(roomId));
        return roomId;
    }

    // The content as the client built it, before any event encryption.
    QJsonObject sentContent(const QString &roomId, OutgoingFile file, SentFile *sent = nullptr)
    {
        QJsonObject content;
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
    const QByteArray png = pngOf(1600, 400);
    SentFile sent;
    auto *local = HomeserverEnv::instance().local();
    if (local)
        local->clearRequestLog();
    const QJsonObject content = sentContent(roomId, {png, "wide.png", "image/png", std::nullopt, {}, {}}, &sent);
    if (local) {
        // Neither the picture, nor its name, nor the key to it reaches the server in clear.
        const QByteArray key = content.value("file").toObject().value("key").toObject().value("k").toString().toLatin1();
        int uploads = 0;
        for (const auto &request : local->requestLog()) {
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
    EXPECT_EQ(stored.size(), png.size());
    EXPECT_NE(stored, png);
    EXPECT_FALSE(stored.startsWith("\x89PNG"));

    EXPECT_EQ(runTask(client->downloadEventMedia(content)), png);
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(runTask(client->downloadEventMedia(content, true))));
    EXPECT_EQ(thumbnail.size(), QSize(kMaxThumbnailSide, kMaxThumbnailSide / 4));
}

TEST_F(EncryptedAttachmentTest, AFileThatDoesNotMatchItsHashIsNotOpened)
{
    const QString roomId = createRoom(true);
    const QByteArray document = "minutes of the meeting\n";
    QJsonObject content = sentContent(roomId, {document, "minutes.txt", "text/plain", std::nullopt, {}, {}});
    ASSERT_TRUE(content.contains("file"));
    EXPECT_FALSE(content.value("info").toObject().contains("thumbnail_file"));
    EXPECT_EQ(runTask(client->downloadEventMedia(content)), document);

    // Another upload presented under this file's key and hash.
    const QString other = runTask(client->uploadContent(QByteArray(document.size(), 'x'), {}, {}));
    QJsonObject swapped = content.value("file").toObject();
    swapped.insert("url", other);
    content.insert("file", swapped);
    try {
        runTask(client->downloadEventMedia(content));
        ADD_FAILURE() << "a file that fails its hash was decrypted";
    } catch (const MatrixException &error) {
        EXPECT_EQ(error.kind(), MatrixException::Kind::BadResponse);
    }

    QJsonObject broken = content;
    broken.insert("file", QJsonObject{{"url", other}, {"v", "v2"}});
    EXPECT_THROW(runTask(client->downloadEventMedia(broken)), MatrixException);
    EXPECT_THROW(runTask(client->downloadEventMedia(QJsonObject{{"body", "no media"}})), MatrixException);
}

TEST_F(EncryptedAttachmentTest, PlainRoomsKeepPlainAddresses)
{
    const QString roomId = createRoom(false);
    const QByteArray document = "public notice\n";
    const QJsonObject content = sentContent(roomId, {document, "notice.txt", "text/plain", std::nullopt, {}, {}});
    EXPECT_FALSE(content.contains("file"));
    EXPECT_EQ(runTask(client->downloadMedia(content.value("url").toString())), document);
    EXPECT_EQ(runTask(client->downloadEventMedia(content)), document);
}
