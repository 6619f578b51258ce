// "Save as..." from a message's menu against a homeserver that misbehaves:
// the chosen file is written as the attachment arrives, so whatever the
// server sends, memory stays near where it was; the file appears only when
// it is whole (and, encrypted, matches its hash); a failure says so and
// leaves nothing in the chosen folder.

#include "Await.h"
#include "ChatMessageActions.h"
#include "ClientMessageServices.h"
#include "FakeTransport.h"
#include "HostileServer.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "PeakMemory.h"
#include "e2ee/EncryptedFile.h"

#include <Clock.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using quelt::matrix::test::FakeReply;
using quelt::test::HostileAnswer;
using quelt::test::HostileServer;
using quelt::test::PeakMemory;
using quelt::test::await;
using Body = HostileAnswer::Body;

namespace {

// A hostile answer may fill the network's buffers before it is cut; a
// whole file must not cost more than a small part of its size.
constexpr qint64 kHostileMemoryBound = 200ll * 1024 * 1024;
// The bound for an honest file: 48 MiB is a quarter of the 192 MiB attachment below, so holding
// the whole body cannot stay under it.
constexpr qint64 kMemoryBound = 48ll * 1024 * 1024;
// Given to the client as m.upload.size; the 192 MiB file stays below it.
constexpr qint64 kServerUploadLimit = 400ll * 1024 * 1024;

// Sign-in, versions and media configuration answered here; media goes over
// Qt Network to the hostile server.
class SplitTransport final : public matrix::IHttpTransport {
public:
    // Routes by path. What is not answered here, the downloads above all, goes through the real
    // network stack, so its buffering is part of what is measured.
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        const QString path = request.url.path();
        // The reply is finished before it is handed over, so the client meets a complete 200
        // answer.
        auto canned = [](const QJsonObject &body) {
            auto reply = std::make_unique<FakeReply>();
            reply->finish(200, QJsonDocument(body).toJson());
            return reply;
        };
        if (path.endsWith(QLatin1String("/login")))
            return canned({{"user_id", "@me:example.org"}, {"access_token", "tok"}, {"device_id", "D"}});
        // Version 1.11 of the specification brings the authenticated media paths, and serve()
        // registers answers only under those.
        if (path == QLatin1String("/_matrix/client/versions"))
            return canned({{"versions", QJsonArray{"v1.11"}}});
        if (path.endsWith(QLatin1String("/media/config")))
            return canned({{"m.upload.size", kServerUploadLimit}});
        return m_network.send(request);
    }

private:
    matrix::QtHttpTransport m_network;
};

class ChosenPath final : public ISaveFileDialog {
public:
    // Set before each save; it is returned as the user's choice.
    QString path;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override
    {
        const QString chosen = path;
        co_return chosen;
    }
};

class SaveAsHostileTest : public ::testing::Test {
protected:
    // The homeserver is set before signing in, and the client is signed in before the attachment
    // service is built on it.
    SaveAsHostileTest()
    {
        matrix::MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        // These limits end a transfer that stalls or goes on forever. All are shorter than the 60
        // s a test waits, so the client gives up before the test does.
        config.requestTimeout = 1s;
        config.mediaDownloadDeadline = 20s;
        config.mediaDownloadIdle = 1500ms;
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        client->setHomeserver(server.url(QStringLiteral("/")));
        await(client->loginWithPassword("me", "pw", "Quelt: test"));
        attachments = std::make_unique<ClientMessageAttachments>(*client);
        actions.setServices({.attachments = attachments.get(), .saveDialog = &dialog});
    }

    // An encrypted attachment carries its address inside the "file" object next to key and hash, a
    // plain one in "url" at the top level.
    matrix::MatrixEvent message(const QString &name, const std::optional<matrix::EncryptedFile> &encrypted) const
    {
        matrix::MatrixEvent event;
        event.eventId = "$" + name;
        event.type = "m.room.message";
        event.content = {{"msgtype", "m.file"}, {"body", name + ".bin"}};
        if (encrypted) {
            // A copy, because the keys passed in are shared and const while the address depends on
            // the name.
            matrix::EncryptedFile file = *encrypted;
            file.url = "mxc://example.org/" + name;
            event.content.insert("file", file.toJson());
        } else {
            event.content.insert("url", "mxc://example.org/" + name);
        }
        return event;
    }
    void serve(const QString &name, HostileAnswer answer)
    {
        server.answer("/_matrix/client/v1/media/download/example.org/" + name, std::move(answer));
    }
    // Hidden and system files are listed too, so a partial file under a dotted name would be
    // noticed.
    QStringList inFolder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // The order of these members matters: they are destroyed from the last to the first, so
    // actions goes before the services it points to, and the client before its transport and
    // server.
    HostileServer server;
    SplitTransport transport;
    std::unique_ptr<matrix::MatrixClient> client;
    std::unique_ptr<ClientMessageAttachments> attachments;
    ChosenPath dialog;
    ChatMessageActions actions;
    QTemporaryDir dir;
};

TEST_F(SaveAsHostileTest, EndlessLyingSilentShortAndForgedAttachmentsFailBoundedAndLeaveNothing)
{
    const QByteArray plain(256 * 1024, 'p');
    const matrix::EncryptedFile::Sealed sealed = matrix::EncryptedFile::encrypt(plain);
    QByteArray forged = sealed.ciphertext;
    // One bit in the middle is flipped, at index 131072 of 262144. The length stays right, so only
    // the hash can tell that the content was changed.
    forged[forged.size() / 2] = char(forged[forged.size() / 2] ^ 1);

    struct Case {
        const char *name;
        HostileAnswer answer;
        bool encrypted;
    };
    // "lying" announces 4 GiB, more than 32 bits can hold, and "short" announces 4096 bytes but
    // sends 1000. "endless-error" checks that the body of a failed answer is bounded as well.
    const Case cases[] = {
        {"endless", HostileAnswer::of(Body::Endless), false},
        {"lying", HostileAnswer::of(Body::Endless, 200, 4ll * 1024 * 1024 * 1024), false},
        {"silent", HostileAnswer::of(Body::Silent), false},
        {"short", HostileAnswer::of(Body::Fixed, 200, 4096, QByteArray(1000, 's')), false},
        {"forged", HostileAnswer::of(Body::Fixed, 200, forged.size(), forged), true},
        {"endless-error", HostileAnswer::of(Body::Endless, 502), false},
    };
    QSignalSpy saved(&actions, &ChatMessageActions::saved);
    QSignalSpy failed(&actions, &ChatMessageActions::saveFailed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // failed is counted per case, while saved runs on through all of them and must still be
        // zero at the end.
        failed.clear();
        const QString name = QString::fromLatin1(c.name);
        serve(name, c.answer);
        dialog.path = dir.filePath(name + ".bin");
        // The peak is reset before the baseline is taken, so memory used by an earlier case is not
        // charged to this one.
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::currentBytes();
        await(actions.saveAttachment(message(name, c.encrypted ? std::optional(sealed.file) : std::nullopt)),
              60s);
        EXPECT_LT(PeakMemory::peakBytes() - baseline, kHostileMemoryBound);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_TRUE(inFolder().isEmpty()) << inFolder().join(' ').toStdString();
    }
    EXPECT_EQ(saved.count(), 0);
}

TEST_F(SaveAsHostileTest, ALargeAttachmentLandsWholeWithoutBeingHeldInMemory)
{
    // Longer than the memory bound several times over: a save that held the
    // body before writing it would pass the bound.
    constexpr qint64 kSize = 192ll * 1024 * 1024;
    // The body is endless but a length is announced, so the file has to stop at exactly that many
    // bytes.
    serve("large", HostileAnswer::of(Body::Endless, 200, kSize));
    dialog.path = dir.filePath("large.bin");
    QSignalSpy saved(&actions, &ChatMessageActions::saved);
    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::currentBytes();
    await(actions.saveAttachment(message("large", std::nullopt)), 60s);
    EXPECT_LT(PeakMemory::peakBytes() - baseline, kMemoryBound);
    ASSERT_EQ(saved.count(), 1);
    QFile file(dialog.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), kSize);
    // Reads the last four bytes: the right size alone would not show that the end of the body was
    // really written.
    ASSERT_TRUE(file.seek(kSize - 4));
    EXPECT_EQ(file.read(4), "xxxx");
    // The chosen name is the only entry, so no temporary file is left beside it.
    EXPECT_EQ(inFolder(), QStringList({"large.bin"}));
}

} // namespace
