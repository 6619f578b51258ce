// Event media through the Matrix client: plain and encrypted files, the
// thumbnail falling back to the file, and encrypted files that do not match
// their hash. Encrypted files come from matrix-nio, an independent library.

#include "Await.h"
#include "Clock.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "HttpTransport.h"
#include "MatrixAttachmentSource.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "MediaStorage.h"
#include "NioAttachmentEncryption.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::matrix::MatrixEvent;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::encryptWithNio;

namespace {

// Fetches event media through a signed-in client of a test homeserver and compares the bytes with
// what was uploaded. The media tests upload content, put the returned URL into an event built by
// message(), and ask source for the attachment or the thumbnail. The large-file test puts a
// MediaStorage on top of source and looks at the cache folder as well. SetUp has to run before
// source is used, because source asks for the client through a callback. Tests that need nio, or a
// small enough upload limit, skip when they have none.
class AttachmentSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs after the whole fixture is constructed, so m_transport can be used here
        // although it is declared last.
        client = tesths::registerAndSignIn(QStringLiteral("media-src"), m_transport).client;
    }

    MatrixEvent message(const QJsonObject &content)
    {
        // The event id is the same for each message. A test that stores two events in one cache
        // must give the second its own id, as the large-file test does with "$forged".
        MatrixEvent e;
        e.eventId = "$m";
        e.type = "m.room.message";
        e.content = content;
        return e;
    }

    std::unique_ptr<MatrixClient> client;
    // client is still null when this member is constructed. The lambda reads it at the time of
    // each call, so it sees the client that SetUp put there.
    MatrixAttachmentSource source{[this] { return client.get(); }};

private:
    matrix::QtHttpTransport m_transport;
};

TEST_F(AttachmentSource, PlainFileAndItsThumbnail)
{
    const QString file = await(client->uploadContent("the pdf", "report.pdf", "application/pdf"));
    const QString thumb = await(client->uploadContent("the jpeg", "t.jpg", "image/jpeg"));
    // The file and its thumbnail are two uploads with different bytes, so the content alone tells
    // which URL was followed.
    const MatrixEvent withThumb = message(
        {{"msgtype", "m.image"}, {"body", "report.pdf"}, {"url", file},
         {"info", QJsonObject{{"thumbnail_url", thumb}, {"thumbnail_info", QJsonObject{{"mimetype", "image/jpeg"}}}}}});
    const DownloadedFile full = await(source.attachment(withThumb));
    EXPECT_EQ(full.bytes, "the pdf");
    EXPECT_EQ(full.fileName, "report.pdf");
    const DownloadedFile small = await(source.thumbnail(withThumb));
    EXPECT_EQ(small.bytes, "the jpeg");
    // The event gives no name for the thumbnail, only its MIME type, and both suffixes are usual
    // for image/jpeg.
    EXPECT_TRUE(small.fileName.endsWith(".jpg") || small.fileName.endsWith(".jpeg"));

    // Without a thumbnail, the file stands in for it.
    const MatrixEvent plain = message({{"msgtype", "m.file"}, {"body", "notes.txt"}, {"url", file}});
    EXPECT_EQ(await(source.thumbnail(plain)).bytes, "the pdf");

    // A text message carries no media.
    EXPECT_ANY_THROW(await(source.thumbnail(message({{"msgtype", "m.text"}, {"body", "hi"}}))));
}

TEST_F(AttachmentSource, EncryptedFilesAreCheckedAndDecrypted)
{
    // 18 bytes repeated 500 times make 9000, which is no multiple of the 16-byte AES block, so the
    // last block is a partial one.
    const QByteArray plain = QByteArray("secret attachment ").repeated(500);
    const auto encrypted = encryptWithNio(plain);
    if (!encrypted)
        GTEST_SKIP() << "python3-nio is not available";
    const QByteArray ciphertext = QByteArray::fromBase64(encrypted->value("ct").toString().toLatin1());
    QJsonObject fileObject = encrypted->value("keys").toObject();
    // The URL is known only after the upload, so it joins nio's key fields here to complete the
    // event's "file" object.
    fileObject["url"] = await(client->uploadContent(ciphertext, "", "application/octet-stream"));

    const MatrixEvent event = message({{"msgtype", "m.file"}, {"body", "secret.bin"}, {"file", fileObject}});
    EXPECT_EQ(await(source.attachment(event)).bytes, plain);

    struct Broken {
        const char *name;
        QByteArray ciphertext;
        QJsonObject file;
    };
    QByteArray flipped = ciphertext;
    // In counter mode one changed ciphertext bit changes just one plaintext bit and decryption
    // itself reports nothing; the hash is what gives it away. flipped detaches on this write, so
    // ciphertext stays intact for the other cases.
    flipped[10] = char(flipped[10] ^ 1);
    QJsonObject otherAlg = fileObject;
    // toObject() returns a copy, so the nested key has to be taken out, changed and put back.
    QJsonObject key = otherAlg["key"].toObject();
    key["alg"] = "A128CTR";
    otherAlg["key"] = key;
    QJsonObject shortIv = fileObject;
    // Four base64 characters decode to 3 bytes, while AES in counter mode needs a 16-byte initial
    // block.
    shortIv["iv"] = "AAAA";
    for (const Broken &b : {Broken{"tampered ciphertext", flipped, fileObject},
                            Broken{"other algorithm", ciphertext, otherAlg}, Broken{"short iv", ciphertext, shortIv}}) {
        SCOPED_TRACE(b.name);
        QJsonObject file = b.file;
        // Each case uploads its own ciphertext, and the new URL replaces the one copied from
        // fileObject, which still points at the good upload.
        file["url"] = await(client->uploadContent(b.ciphertext, "", "application/octet-stream"));
        const MatrixEvent broken = message({{"msgtype", "m.file"}, {"body", "secret.bin"}, {"file", file}});
        EXPECT_ANY_THROW(await(source.attachment(broken)));
    }
}

// A file of tens of megabytes, encrypted by nio, is streamed from the server
// into the attachment cache and decrypted on the way; what lands on disk is
// the sender's file, and nothing but it is left in the folder.
TEST_F(AttachmentSource, ALargeEncryptedFileIsStreamedIntoTheCache)
{
    QByteArray plain(24 * 1024 * 1024, Qt::Uninitialized);
    // The buffer starts uninitialised and this fills it completely: 24 MiB is 6291456 words of 4
    // bytes with no remainder. The fixed seed gives the same content on each run.
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(plain.data()), plain.size() / 4);
    const auto encrypted = encryptWithNio(plain);
    if (!encrypted)
        GTEST_SKIP() << "python3-nio is not available";
    const QByteArray ciphertext = QByteArray::fromBase64(encrypted->value("ct").toString().toLatin1());
    QJsonObject fileObject = encrypted->value("keys").toObject();
    fileObject["url"] = await(client->uploadContent(ciphertext, "", "application/octet-stream"));

    QTemporaryDir dir;
    const QString user = client->userId();
    // source is a member of the fixture, so the shared pointer gets a deleter that does nothing;
    // the default one would delete an object that was never allocated by itself.
    auto shared = std::shared_ptr<IAttachmentSource>(&source, [](IAttachmentSource *) {});
    MediaStorage storage(dir.filePath("cache"), shared, [user] { return user; });
    const MatrixEvent event = message({{"msgtype", "m.file"}, {"body", "film.bin"}, {"file", fileObject}});
    const auto path = await(storage.getMatrixEventAttachment(event));
    ASSERT_TRUE(path.has_value());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 24 MiB arrays on a mismatch.
    EXPECT_TRUE(file.readAll() == plain);
    EXPECT_TRUE(path->endsWith(".bin"));
    // QDir::Hidden makes a leftover dot file count too, so 1 means the finished file and nothing
    // beside it.
    EXPECT_EQ(QDir(storage.accountDirectory(user)).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The same ciphertext with one bit changed: refused, nothing kept.
    QByteArray flipped = ciphertext;
    // The changed bit sits in the last byte, so the hash cannot be judged before the whole file
    // has come through.
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);
    QJsonObject forged = fileObject;
    forged["url"] = await(client->uploadContent(flipped, "", "application/octet-stream"));
    MatrixEvent other = message({{"msgtype", "m.file"}, {"body", "film.bin"}, {"file", forged}});
    // With the id "$m" the storage could answer from the file it has just cached and never look at
    // the forged upload.
    other.eventId = "$forged";
    EXPECT_FALSE(await(storage.getMatrixEventAttachment(other)).has_value());
    EXPECT_EQ(QDir(storage.accountDirectory(user)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Beyond the server's own upload limit a file is refused before it is sent,
// as the server would refuse it.
TEST_F(AttachmentSource, AFileBeyondTheServersUploadLimitIsRefusedBeforeSending)
{
    const std::optional<qint64> limit = await(client->mediaUploadLimit());
    // The test has to allocate one byte more than the limit, hence the cap of 200 MiB on what it
    // is willing to try.
    if (!limit || *limit > 200ll * 1024 * 1024)
        GTEST_SKIP() << "the server names no upload limit small enough to pass";
    try {
        await(client->uploadContent(QByteArray(*limit + 1, 'x'), "big.bin", "application/octet-stream"));
        // Reached only when the upload did not throw; without it a successful upload would pass
        // the test unnoticed.
        ADD_FAILURE() << "the file was sent";
    } catch (const matrix::MatrixException &e) {
        EXPECT_EQ(e.httpStatus(), 413);
        EXPECT_EQ(e.errcode(), "M_TOO_LARGE");
    }
}

} // namespace

