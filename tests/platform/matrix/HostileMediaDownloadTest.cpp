// Attachments streamed to disk from a homeserver that misbehaves: whatever
// it sends, memory stays near where it was, a file appears only when it is
// whole (and, encrypted, matches its hash), and nothing partial is left in
// the folder.

#include "FakeTransport.h"
#include "HostileServer.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "PeakMemory.h"
#include "TaskRunner.h"
#include "e2ee/EncryptedFile.h"

#include <Clock.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <variant>

using namespace quelt::matrix;
using namespace std::chrono_literals;
using quelt::matrix::test::FakeReply;
using quelt::matrix::test::runTask;
using quelt::test::HostileAnswer;
using quelt::test::HostileServer;
using quelt::test::PeakMemory;
using Body = HostileAnswer::Body;

namespace {

// Downloads attachments through a signed-in MatrixClient whose control requests get canned replies
// while its media requests travel over Qt Network to a local hostile server. The fixture signs in
// once; a test then registers an answer for a media name, builds message content that points at
// that name, and downloads it to a temporary folder. What is checked is the exception or the
// written bytes, the files left in the folder, the growth in memory, and the transport's two
// request counters.
constexpr qint64 kMemoryBound = 200ll * 1024 * 1024;
// Above the memory bound: a download that held its body in memory would
// pass the bound before the cap ends it.
constexpr qint64 kServerUploadLimit = 400ll * 1024 * 1024;

// Sign-in, versions and media configuration answered here; media goes over
// Qt Network to the hostile server.
class SplitTransport final : public IHttpTransport {
public:
    // Chooses by path: sign-in, versions and media configuration are finished at once with a
    // canned 200, and whatever else is asked goes to the network and counts as media. A new
    // control request of the client would therefore land in mediaRequests unless it gets a branch
    // here.
    std::unique_ptr<HttpReply> send(const HttpRequest &request) override
    {
        const QString path = request.url.path();
        auto canned = [](const QJsonObject &body) {
            auto reply = std::make_unique<FakeReply>();
            reply->finish(200, QJsonDocument(body).toJson());
            return reply;
        };
        if (path.endsWith(QLatin1String("/login")))
            return canned({{"user_id", "@me:example.org"}, {"access_token", "tok"}, {"device_id", "D"}});
        // With v1.11 the client picks the authenticated media paths, which are the ones serve()
        // registers; an older version here would make it ask for paths the server has no answer
        // for.
        if (path == QLatin1String("/_matrix/client/versions"))
            return canned({{"versions", QJsonArray{"v1.11"}}});
        if (path.endsWith(QLatin1String("/media/config"))) {
            ++configRequests;
            return canned({{"m.upload.size", kServerUploadLimit}});
        }
        // Counted before the request leaves, so a count of zero proves that no media request was
        // even tried.
        ++mediaRequests;
        return m_network.send(request);
    }
    int configRequests = 0;
    int mediaRequests = 0;

private:
    QtHttpTransport m_network;
};

// The fixed seed gives the same bytes on every run. The fill works in 32-bit words, so the size
// has to be a multiple of 4: 1 MiB is 262144 words.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HostileMediaDownloadTest : public ::testing::Test {
protected:
    // Short limits let the slow and silent cases end within seconds. Sync stays off because its
    // requests would pass through the transport to the hostile server and raise mediaRequests.
    HostileMediaDownloadTest()
    {
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        config.requestTimeout = 1s;
        config.mediaDownloadDeadline = 3s;
        config.mediaDownloadIdle = 1500ms;
        client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system());
        client->setHomeserver(server.url(QStringLiteral("/")));
        runTask(client->loginWithPassword("me", "pw", "Quelt: test"));
    }

    // The content of a message whose media is served at `name`.
    QJsonObject plainContent(const QString &name) const
    {
        return {{"msgtype", "m.file"}, {"body", "f.bin"}, {"url", "mxc://example.org/" + name}};
    }
    // Takes the file by value, so setting the address changes a copy and the caller's sealed file
    // can be used again.
    QJsonObject encryptedContent(const QString &name, EncryptedFile file) const
    {
        file.url = "mxc://example.org/" + name;
        return {{"msgtype", "m.file"}, {"body", "f.bin"}, {"file", file.toJson()}};
    }
    void serve(const QString &name, HostileAnswer answer)
    {
        server.answer("/_matrix/client/v1/media/download/example.org/" + name, std::move(answer));
    }
    // Files in the folder besides the ones asked for (hidden ones too).
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // The server and transport are declared before the client so that they are destroyed after it.
    HostileServer server;
    SplitTransport transport;
    std::unique_ptr<MatrixClient> client;
    QTemporaryDir dir;
};

TEST_F(HostileMediaDownloadTest, EndlessLyingSlowSilentShortAndForgedFilesLeaveNothingAndStayBounded)
{
    const QByteArray plain = randomBytes(1024 * 1024);
    EncryptedFile::Sealed sealed = EncryptedFile::encrypt(plain);
    QByteArray forged = sealed.ciphertext;
    // One flipped bit in the middle keeps the length the same, so the size gives nothing away and
    // the hash has to catch it.
    forged[forged.size() / 2] = char(forged[forged.size() / 2] ^ 1);

    struct Case {
        const char *name;
        HostileAnswer answer;
        bool encrypted;
        // A MatrixException kind, or monostate for a failure of another type.
        std::variant<std::monostate, MatrixException::Kind> kind;
    };
    // The declared length varies along with the body: "beyond-the-upload-limit" announces one byte
    // more than the 400 MiB the configuration allows, and "short" announces 4096 bytes but
    // delivers 1000, which must count as a broken connection and not as a complete file.
    const Case cases[] = {
        {"endless", HostileAnswer::of(Body::Endless), false, MatrixException::Kind::BadResponse},
        {"lying", HostileAnswer::of(Body::Endless, 200, 4ll * 1024 * 1024 * 1024), false,
         MatrixException::Kind::BadResponse},
        {"beyond-the-upload-limit", HostileAnswer::of(Body::Endless, 200, kServerUploadLimit + 1), false,
         MatrixException::Kind::BadResponse},
        {"slow", HostileAnswer::of(Body::Slow), false, MatrixException::Kind::Timeout},
        {"silent", HostileAnswer::of(Body::Silent), false, MatrixException::Kind::Timeout},
        {"short", HostileAnswer::of(Body::Fixed, 200, 4096, QByteArray(1000, 's')), false,
         MatrixException::Kind::Network},
        {"forged", HostileAnswer::of(Body::Fixed, 200, forged.size(), forged), true,
         MatrixException::Kind::BadResponse},
        {"endless-error", HostileAnswer::of(Body::Endless, 502), false, MatrixException::Kind::Server},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        serve(name, c.answer);
        const QString target = dir.filePath(name + ".bin");
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::currentBytes();
        // The forged case gets the description of the untouched ciphertext, so its hash cannot
        // match the bytes that are served.
        const QJsonObject content = c.encrypted ? encryptedContent(name, sealed.file) : plainContent(name);
        try {
            runTask(client->downloadEventMediaToFile(content, false, target));
            ADD_FAILURE() << "the file was taken";
        } catch (const MatrixException &e) {
            ASSERT_TRUE(std::holds_alternative<MatrixException::Kind>(c.kind)) << e.toString().toStdString();
            EXPECT_EQ(e.kind(), std::get<MatrixException::Kind>(c.kind)) << e.toString().toStdString();
        } catch (const std::exception &e) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(c.kind)) << e.what();
        }
        EXPECT_LT(PeakMemory::peakBytes() - baseline, kMemoryBound);
        // Checked after every case, so a partial file is reported under the case that left it
        // behind.
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
    // One client serves all the cases, so the limit learned in the first download has to be
    // remembered, even though the downloads themselves fail.
    EXPECT_EQ(transport.configRequests, 1) << "the server's limit is asked once";
}

// Both forms are 24 MiB, well within the upload limit, and both calls must return the size of the
// plain content, for the encrypted file too.
TEST_F(HostileMediaDownloadTest, WholeFilesArriveStreamedAndEncryptedOnesDecrypted)
{
    const QByteArray plain = randomBytes(24 * 1024 * 1024);
    serve("plain", HostileAnswer::of(Body::Fixed, 200, plain.size(), plain));
    const EncryptedFile::Sealed sealed = EncryptedFile::encrypt(plain);
    serve("sealed", HostileAnswer::of(Body::Fixed, 200, sealed.ciphertext.size(), sealed.ciphertext));

    const QString plainPath = dir.filePath("plain.bin");
    EXPECT_EQ(runTask(client->downloadEventMediaToFile(plainContent("plain"), false, plainPath)), plain.size());
    EXPECT_TRUE(contentOf(plainPath) == plain);

    // An earlier copy is replaced in one step.
    const QString sealedPath = dir.filePath("sealed.bin");
    // Puts three bytes at the target first, so the download has to replace an existing file and
    // not merely create one.
    QFile old(sealedPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    EXPECT_EQ(runTask(client->downloadEventMediaToFile(encryptedContent("sealed", sealed.file), false, sealedPath)),
              plain.size());
    EXPECT_TRUE(contentOf(sealedPath) == plain);
    // The decrypted copy must not be readable by the group or by others; the mask picks out these
    // two bits and both have to be clear.
    EXPECT_EQ(QFile::permissions(sealedPath) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // The folder listing comes sorted by name, which is why this order can be compared directly.
    // An extra temporary file would show up here as well.
    EXPECT_EQ(leftovers(), QStringList({"plain.bin", "sealed.bin"}));
}

TEST_F(HostileMediaDownloadTest, AFolderThatRefusesTheFileFailsWithoutAFile)
{
    serve("plain", HostileAnswer::of(Body::Fixed, 200, 10, "0123456789"));
    // Which type of exception arrives does not matter here; the count below shows that the target
    // is tried before the media is requested.
    EXPECT_ANY_THROW(runTask(client->downloadEventMediaToFile(plainContent("plain"), false,
                                                              dir.filePath("missing/folder/plain.bin"))));
    EXPECT_EQ(transport.mediaRequests, 0) << "nothing is asked for a file that cannot be written";
}

} // namespace
