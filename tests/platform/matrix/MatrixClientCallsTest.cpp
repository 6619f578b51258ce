// The requests behind the timeline, relation, receipt and media calls, on
// canned answers: paths, query values and bodies the server relies on.

#include "FakeTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"
#include "Timeline.h"

#include "FakeClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

// Drives a signed-in MatrixClient over a fake transport and compares the requests it produces, and
// what it makes of the replies, with literal values. The fixture's handler reads its fields at
// each request, so a test sets a reply, runs a call to its end and inspects the last request.
// Tests that care about timing install their own handler: one that returns no reply leaves the
// request pending until the test finishes it by hand. The remaining tests cover media addresses
// without a client, a timeline's sending states, and encrypted events met by a client without
// encryption.
const QString kRoom = QStringLiteral("!r:example.org");

// The canned replies, clock and transport are declared before the client, so they exist when it
// signs in and are destroyed after it.
class MatrixClientCallsTest : public ::testing::Test {
protected:
    // The handler captures the fixture and reads `versions` and `answer` when a request comes in,
    // so a later assignment takes effect for the next call. Sign-in and versions have their own
    // replies, which leaves `answer` free for the call under test.
    MatrixClientCallsTest()
        : m_transport([this](const HttpRequest &request) -> std::optional<Canned> {
              if (request.url.path().endsWith("/login"))
                  return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "tok"}, {"device_id", "D"}});
              if (request.url.path() == "/_matrix/client/versions")
                  return Canned::json(200, versions);
              return answer;
          })
    {
        MatrixClientConfig config;
        // A background sync would add requests of its own, and last() would no longer be the
        // request of the call under test.
        config.startSyncAfterLogin = false;
        client = std::make_unique<MatrixClient>(config, m_transport, m_clock);
        // Nothing has to listen at this address, since the fake transport answers; it only shapes
        // the URLs that the tests compare.
        client->setHomeserver(QUrl("http://127.0.0.1:9"));
        runTask(client->loginWithPassword("me", "pw", "Quelt: test"));
    }

    // Needs at least one recorded request, which the sign-in in the constructor provides.
    const HttpRequest &last() const { return m_transport.requests().last(); }
    // Undoes the percent encoding, so a test can compare with the value it passed in. A missing
    // key reads as an empty string.
    QString query(const char *key) const { return QUrlQuery(last().url).queryItemValue(key, QUrl::FullyDecoded); }

    quelt::FakeClock m_clock;
    Canned answer = Canned::json(200, {});
    // The v1.11 in this list selects the authenticated media paths; a test replaces the whole
    // object to play an older server.
    QJsonObject versions{{"versions", QJsonArray{"v1.10", "v1.11"}}};
    FakeTransport m_transport;
    std::unique_ptr<MatrixClient> client;
};

// Sets a new reply before each of the three calls, because both the query of the request and the
// paging fields read from the reply are checked.
TEST_F(MatrixClientCallsTest, HistoryRelationsAndThreadsAskWhatWasGiven)
{
    // Of the three entries in the chunk, the second has a number for its event id and the third is
    // a plain string. The page must drop these two and keep the first, without failing as a whole.
    answer = Canned::json(200, {{"start", "s1"},
                                {"end", "s2"},
                                {"chunk", QJsonArray{QJsonObject{{"event_id", "$1"}, {"type", "m.room.message"},
                                                                 {"sender", "@a:example.org"}, {"origin_server_ts", 1},
                                                                 {"content", QJsonObject{{"body", "x"}}}},
                                                     QJsonObject{{"event_id", 5}}, "not an event"}}});
    // The token holds a plus and an ampersand on purpose: sent unescaped, the ampersand would end
    // the value, and the server would read "t+1" followed by a stray key "x".
    const auto page = runTask(client->getRoomMessages(kRoom, "t+1&x", Direction::Backward, 30,
                                                      {{"types", QJsonArray{"m.room.message"}}}));
    EXPECT_EQ(last().url.path(), "/_matrix/client/v3/rooms/!r:example.org/messages");
    EXPECT_EQ(query("from"), "t+1&x");
    EXPECT_EQ(query("dir"), "b");
    EXPECT_EQ(query("limit"), "30");
    // The filter travels as JSON text inside one query value, so it is parsed again here instead
    // of being compared as a string.
    EXPECT_EQ(QJsonDocument::fromJson(query("filter").toUtf8()).object().value("types").toArray().first().toString(),
              "m.room.message");
    ASSERT_EQ(page.chunk.size(), 1) << "unreadable events are left out of the page";
    EXPECT_EQ(page.end, "s2");

    answer = Canned::json(200, {{"chunk", QJsonArray{}}, {"next_batch", "nb"}, {"recursion_depth", 3}});
    RelationsQuery relations;
    relations.relType = "m.annotation";
    relations.eventType = "m.reaction";
    relations.dir = Direction::Forward;
    relations.recurse = true;
    relations.from = "p1";
    relations.limit = 7;
    const auto chunk = runTask(client->getRelations(kRoom, "$ev/1", relations));
    // Compared in encoded form because the slash in "$ev/1" has to stay inside one path segment as
    // %2F. A decoded path would show a plain slash and hide the difference.
    EXPECT_EQ(last().url.toEncoded(QUrl::RemoveQuery).toStdString(),
              "http://127.0.0.1:9/_matrix/client/v1/rooms/%21r%3Aexample.org/relations/%24ev%2F1/m.annotation/m.reaction");
    EXPECT_EQ(query("dir"), "f");
    EXPECT_EQ(query("recurse"), "true");
    EXPECT_EQ(query("from"), "p1");
    EXPECT_EQ(query("limit"), "7");
    EXPECT_EQ(chunk.nextBatch, "nb");
    EXPECT_EQ(chunk.recursionDepth, 3);

    answer = Canned::json(200, {{"chunk", QJsonArray{}}});
    const auto threads = runTask(client->getThreads(kRoom, "participated", 5, "n2"));
    EXPECT_EQ(last().url.path(), "/_matrix/client/v1/rooms/!r:example.org/threads");
    EXPECT_EQ(query("include"), "participated");
    EXPECT_EQ(query("from"), "n2");
    // A reply without next_batch marks the last page, so the token must be unset.
    EXPECT_FALSE(threads.nextBatch);
}

TEST_F(MatrixClientCallsTest, ReceiptsMarkersTypingAndMuteBodies)
{
    // Holds the call as a function, so building the table sends nothing and each request is made
    // in the loop, right before it is checked.
    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> call;
        QByteArray method;
        QString path;
        QJsonObject body;
    };
    // The main timeline's marker sets m.fully_read and m.read in one request, while a thread's
    // marker becomes a receipt that carries the thread id. Typing turns 12 s into 12000 ms and
    // leaves the timeout out when it stops. Muting stores an override rule named after the room
    // with an empty list of actions, and unmuting deletes that rule.
    const QList<Case> cases = {
        {"threaded receipt", [&] { return client->sendReceipt(kRoom, "$e", "m.read", "$root"); }, "POST",
         "/_matrix/client/v3/rooms/!r:example.org/receipt/m.read/$e", {{"thread_id", "$root"}}},
        {"main read marker", [&] { return client->setReadMarker(kRoom, "$e"); }, "POST",
         "/_matrix/client/v3/rooms/!r:example.org/read_markers", {{"m.fully_read", "$e"}, {"m.read", "$e"}}},
        {"thread read marker", [&] { return client->setReadMarker(kRoom, "$e", "$root"); }, "POST",
         "/_matrix/client/v3/rooms/!r:example.org/receipt/m.read/$e", {{"thread_id", "$root"}}},
        {"typing", [&] { return client->setTyping(kRoom, true, std::chrono::seconds(12)); }, "PUT",
         "/_matrix/client/v3/rooms/!r:example.org/typing/@me:example.org", {{"typing", true}, {"timeout", 12000}}},
        {"stop typing", [&] { return client->setTyping(kRoom, false); }, "PUT",
         "/_matrix/client/v3/rooms/!r:example.org/typing/@me:example.org", {{"typing", false}}},
        {"mute", [&] { return client->setRoomMuted(kRoom, true); }, "PUT",
         "/_matrix/client/v3/pushrules/global/override/!r:example.org",
         {{"actions", QJsonArray{}},
          {"conditions", QJsonArray{QJsonObject{{"kind", "event_match"}, {"key", "room_id"}, {"pattern", kRoom}}}}}},
        {"unmute", [&] { return client->setRoomMuted(kRoom, false); }, "DELETE",
         "/_matrix/client/v3/pushrules/global/override/!r:example.org", {}},
    };
    for (const auto &c : cases) {
        runTask(c.call());
        EXPECT_EQ(last().method, c.method) << c.name;
        EXPECT_EQ(last().url.path(), c.path) << c.name;
        // Compares the whole object, so an extra field fails as surely as a missing one.
        EXPECT_EQ(bodyOf(last()), c.body) << c.name;
    }
    // A missing rule means the room is already unmuted, so this 404 counts as success. For
    // findEvent the same status means that there is no such event, and the result is empty.
    answer = Canned::json(404, {{"errcode", "M_NOT_FOUND"}, {"error", "no rule"}});
    EXPECT_NO_THROW(runTask(client->setRoomMuted(kRoom, false))) << "unmuting an unmuted room";
    EXPECT_FALSE(runTask(client->findEvent(kRoom, "$gone")).has_value());
    // Being forbidden is not the same as being absent: a 403 must reach the caller as an exception
    // and not as an empty result.
    answer = Canned::json(403, {{"errcode", "M_FORBIDDEN"}, {"error", "no"}});
    EXPECT_THROW(runTask(client->findEvent(kRoom, "$secret")), MatrixException);
}

TEST_F(MatrixClientCallsTest, MediaGoesOnlyToTheHomeserverWithTheToken)
{
    // The media's own server appears only as a path segment, and the host stays the homeserver. No
    // versions reply has been read yet at this point, so the authenticated form is also what the
    // client builds before it knows the server.
    EXPECT_EQ(client->mediaDownloadUrl("mxc://other.example/abc", "a b.png").toEncoded().toStdString(),
              "http://127.0.0.1:9/_matrix/client/v1/media/download/other.example/abc/a%20b.png");
    EXPECT_EQ(client->mediaThumbnailUrl("mxc://other.example/abc", 96, 64, "crop").toEncoded().toStdString(),
              "http://127.0.0.1:9/_matrix/client/v1/media/thumbnail/other.example/abc?width=96&height=64&method=crop");
    // A thumbnail without a width gives an empty address.
    EXPECT_TRUE(client->mediaThumbnailUrl("mxc://other.example/abc", 0, 64).isEmpty());

    answer = Canned{200, "bytes", {}, false};
    EXPECT_EQ(runTask(client->downloadMedia("mxc://other.example/abc")), QByteArray("bytes"));
    // The token is looked for in the headers; the addresses compared above have no place for it in
    // their query.
    bool hasToken = false;
    for (const auto &header : last().headers)
        hasToken |= header.first == "Authorization" && header.second == "Bearer tok";
    EXPECT_TRUE(hasToken);

    // The total covers all requests, not just downloads, so even a versions lookup for a bad
    // address would be noticed.
    const int before = int(m_transport.requests().size());
    // A foreign scheme, a path that climbs with "..", and an empty address are each refused before
    // anything goes out.
    for (const char *bad : {"https://evil.example/x", "mxc://other.example/../../x", ""})
        EXPECT_THROW(runTask(client->downloadMedia(bad)), MatrixException) << bad;
    EXPECT_EQ(m_transport.requests().size(), before) << "nothing was sent for a bad address";
}

// The limit is 10 bytes: "eleven byte" has 11 and must be refused, "ten bytes!" has exactly 10 and
// must pass. The same pair is used for uploads from memory and from disk.
TEST_F(MatrixClientCallsTest, AnUploadBeyondTheServersLimitIsRefusedBeforeAByteIsSent)
{
    // Replaces the fixture's handler, so `answer` and `versions` have no effect in this test. Any
    // other request gets an upload's reply, which means an upload sent by mistake would succeed
    // and be reported.
    m_transport.setHandler([](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().endsWith("/media/config"))
            return Canned::json(200, {{"m.upload.size", 10}});
        if (request.url.path() == "/_matrix/client/versions")
            return Canned::json(200, {{"versions", QJsonArray{"v1.11"}}});
        return Canned::json(200, {{"content_uri", "mxc://example.org/up"}});
    });
    try {
        runTask(client->uploadContent("eleven byte", "a.bin", "application/octet-stream"));
        ADD_FAILURE() << "the file was sent";
    } catch (const MatrixException &e) {
        // The same refusal as the server's, so the sender sees the same words.
        EXPECT_EQ(e.httpStatus(), 413);
        EXPECT_EQ(e.errcode(), "M_TOO_LARGE");
    }
    EXPECT_TRUE(m_transport.requestsTo("/upload").isEmpty());
    EXPECT_EQ(runTask(client->uploadContent("ten bytes!", "a.bin", "application/octet-stream")),
              "mxc://example.org/up");
    // Two uploads have been tried by now, one refused and one sent, and the limit was fetched for
    // the first of them alone.
    EXPECT_EQ(m_transport.requestsTo("/media/config").size(), 1);

    // Files streamed from disk, plain and encrypted, are held to the same
    // limit before anything is read or sent.
    QTemporaryDir dir;
    // Returns the full path of the new file. The local QFile closes as the function returns, so
    // the bytes are on disk before the client opens the file.
    auto fileOf = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    const QString large = fileOf("large.bin", "eleven byte");
    const QString fits = fileOf("fits.bin", "ten bytes!");
    // This is 1 here, from the upload that fitted. The later counts are taken relative to it.
    const int uploads = int(m_transport.requestsTo("/upload").size());
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        try {
            if (encrypted)
                runTask(client->uploadEncryptedFile(large));
            else
                runTask(client->uploadFile(large, "large.bin", "application/octet-stream"));
            ADD_FAILURE() << "the file was sent";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.errcode(), "M_TOO_LARGE");
        }
        // A missing file and a directory both fail as an invalid argument, which tells the caller
        // that the path is at fault and not the network or the server.
        for (const QString &unreadable : {dir.filePath("gone.bin"), dir.path()}) {
            try {
                if (encrypted)
                    runTask(client->uploadEncryptedFile(unreadable));
                else
                    runTask(client->uploadFile(unreadable, "x.bin", "application/octet-stream"));
                ADD_FAILURE() << "something was sent for " << unreadable.toStdString();
            } catch (const MatrixException &e) {
                EXPECT_EQ(e.kind(), MatrixException::Kind::InvalidArgument);
            }
        }
        // Neither the large file nor the unreadable ones may have added an upload in this round.
        EXPECT_EQ(m_transport.requestsTo("/upload").size(), uploads);
    }
    EXPECT_EQ(runTask(client->uploadFile(fits, "fits.bin", "text/plain")), "mxc://example.org/up");
    ASSERT_EQ(m_transport.requestsTo("/upload").size(), uploads + 1);
    EXPECT_EQ(m_transport.requestsTo("/upload").last().body, "ten bytes!");
    // The returned description carries the address from the server's reply together with what
    // decrypting needs. It is tested against the body that was really sent, so a description made
    // from other bytes would not open it.
    const EncryptedFile sealed = runTask(client->uploadEncryptedFile(fits));
    ASSERT_EQ(m_transport.requestsTo("/upload").size(), uploads + 2);
    const QByteArray ciphertext = m_transport.requestsTo("/upload").last().body;
    EXPECT_NE(ciphertext, "ten bytes!");
    EXPECT_EQ(sealed.url, "mxc://example.org/up");
    // The hash taken while reading is that of what went out.
    EXPECT_EQ(sealed.decrypt(ciphertext), "ten bytes!");
}

// Covers how the client learns which family of media paths to use, how long it remembers that, and
// what makes it ask again.
TEST_F(MatrixClientCallsTest, ServersWithoutAuthenticatedMediaGetTheOlderPathsAfterOneVersionsRequest)
{
    // The newest version listed is v1.6, below v1.11, and no feature flag is given, so the older
    // paths apply.
    versions = {{"versions", QJsonArray{"r0.6.1", "v1.5", "v1.6"}}};
    answer = Canned{200, "bytes", {}, false};
    // Adds the comparison itself, which is 1 for a versions request and 0 for another.
    const auto countVersions = [this] {
        int n = 0;
        for (const auto &request : m_transport.requests())
            n += request.url.path() == "/_matrix/client/versions";
        return n;
    };
    EXPECT_EQ(runTask(client->downloadMedia("mxc://other.example/abc")), QByteArray("bytes"));
    EXPECT_EQ(last().url.toEncoded().toStdString(), "http://127.0.0.1:9/_matrix/media/v3/download/other.example/abc");
    runTask(client->downloadThumbnail("mxc://other.example/abc", 32, 32, "crop"));
    EXPECT_EQ(last().url.path().toStdString(), "/_matrix/media/v3/thumbnail/other.example/abc");
    // This builder returns an address at once and cannot ask the server, so it has to use the
    // family that the download above found out.
    EXPECT_EQ(client->mediaDownloadUrl("mxc://other.example/abc").path().toStdString(),
              "/_matrix/media/v3/download/other.example/abc");
    EXPECT_EQ(countVersions(), 1) << "the server is asked once per session";

    // Another server: asked again.
    versions = {{"versions", QJsonArray{"v1.6"}}, {"unstable_features", QJsonObject{{"org.matrix.msc3916.stable", true}}}};
    // Changing the homeserver drops what was learned about the old one. The new server also lists
    // just v1.6, but its feature flag selects the authenticated paths, so a remembered result
    // would give the wrong address.
    client->setHomeserver(QUrl("http://127.0.0.1:10/"));
    runTask(client->downloadMedia("mxc://other.example/abc"));
    EXPECT_EQ(last().url.toEncoded().toStdString(), "http://127.0.0.1:10/_matrix/client/v1/media/download/other.example/abc");
    EXPECT_EQ(countVersions(), 2);
}

// Downloads that start while the versions request is still open must wait for that one request,
// and its outcome, good or bad, must reach all of them.
TEST_F(MatrixClientCallsTest, PicturesLoadingTogetherShareOneVersionsRequest)
{
    // The server holds /versions until the test answers.
    m_transport.setHandler([](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path() == "/_matrix/client/versions")
            return std::nullopt;
        return Canned{200, "bytes", {}, false};
    });
    // Takes the address by value, so the string lives in the coroutine's own frame. The temporary
    // made from the literal at the call is gone long before the download resumes.
    auto settle = [](MatrixClient &c, QString mxc) -> QCoro::Task<QByteArray> { co_return co_await c.downloadMedia(mxc); };
    auto first = settle(*client, "mxc://other.example/a");
    auto second = settle(*client, "mxc://other.example/b");
    // The tasks run up to their first wait as soon as they are created, so both downloads are
    // already waiting here without an event loop having run.
    ASSERT_EQ(m_transport.requestsTo("/versions").size(), 1);
    ASSERT_EQ(m_transport.pending().size(), 1);
    // One reply releases both downloads. It names v1.5, so both must then ask for the older path.
    m_transport.pending().first()->finish(200, QJsonDocument(QJsonObject{{"versions", QJsonArray{"v1.5"}}}).toJson());
    EXPECT_EQ(runTask(std::move(first)), QByteArray("bytes"));
    EXPECT_EQ(runTask(std::move(second)), QByteArray("bytes"));
    EXPECT_EQ(m_transport.requestsTo("/versions").size(), 1);
    const auto downloads = m_transport.requestsTo("/download/");
    ASSERT_EQ(downloads.size(), 2);
    for (const auto &request : downloads)
        EXPECT_TRUE(request.url.path().startsWith("/_matrix/media/v3/download/")) << request.url.path().toStdString();

    // A failed answer fails every waiting download; the next one asks again.
    client->setHomeserver(QUrl("http://127.0.0.1:11"));
    auto third = settle(*client, "mxc://other.example/c");
    auto fourth = settle(*client, "mxc://other.example/d");
    ASSERT_EQ(m_transport.pending().size(), 1);
    // Both waiting downloads share this failure. It must not be kept as a result, or the fifth
    // download would fail without asking.
    m_transport.pending().first()->finish(502, "bad gateway");
    EXPECT_THROW(runTask(std::move(third)), MatrixException);
    EXPECT_THROW(runTask(std::move(fourth)), MatrixException);
    auto fifth = settle(*client, "mxc://other.example/e");
    EXPECT_EQ(m_transport.pending().size(), 1) << "asked again";
    // The fifth request is still unanswered, so disposing of the client is what has to end the
    // wait, with an exception and not a hang.
    client->dispose();
    EXPECT_THROW(runTask(std::move(fifth)), MatrixException);
}

// Tests the address builder alone, without a client or a transport: first the addresses of each
// family, then the choice of family from a versions reply.
TEST(MediaEndpoints, AddressesOfBothFamilies)
{
    struct Case {
        MediaApi api;
        const char *homeserver;
        const char *download;
        const char *thumbnail;
        const char *config;
    };
    // The media server's name includes a port, which has to survive as part of the path segment.
    // The second homeserver ends in a slash, and joining must not double it.
    const Case cases[] = {
        {MediaApi::Authenticated, "https://hs.example.org",
         "https://hs.example.org/_matrix/client/v1/media/download/m.example.org:8448/abc",
         "https://hs.example.org/_matrix/client/v1/media/thumbnail/m.example.org:8448/abc?width=32&height=24&method=scale",
         "https://hs.example.org/_matrix/client/v1/media/config"},
        // A server behind a path prefix keeps it.
        {MediaApi::Legacy, "http://127.0.0.1:4000/base/",
         "http://127.0.0.1:4000/base/_matrix/media/v3/download/m.example.org:8448/abc",
         "http://127.0.0.1:4000/base/_matrix/media/v3/thumbnail/m.example.org:8448/abc?width=32&height=24&method=scale",
         "http://127.0.0.1:4000/base/_matrix/media/v3/config"},
    };
    for (const Case &c : cases) {
        const MediaEndpoints media(QUrl(QString::fromLatin1(c.homeserver)), c.api);
        EXPECT_EQ(media.download("mxc://m.example.org:8448/abc").toEncoded().toStdString(), c.download);
        EXPECT_EQ(media.thumbnail("mxc://m.example.org:8448/abc", 32, 24, "scale").toEncoded().toStdString(), c.thumbnail);
        EXPECT_EQ(media.config().toEncoded().toStdString(), c.config);
        // Uploading uses the same path in both families, so this expectation does not depend on
        // the case.
        EXPECT_TRUE(media.upload("a b").toEncoded().endsWith("/_matrix/media/v3/upload?filename=a%20b")) << c.homeserver;
        EXPECT_TRUE(media.download("mxc://m.example.org/../x").isEmpty());
    }
    // Without a homeserver there is nothing to build on, and the result is an empty address, not a
    // relative one.
    EXPECT_TRUE(MediaEndpoints({}, MediaApi::Legacy).download("mxc://m.example.org/abc").isEmpty());

    // Versions are compared as numbers: v1.10 is below v1.11, although it begins with "v1.1", and
    // v2.0 is above it, although its minor number is 0. One sufficient entry in the list is
    // enough. The feature flag has to be true, not merely present, and an empty reply means the
    // older paths.
    const struct {
        QJsonObject versions;
        MediaApi api;
    } answers[] = {
        {{{"versions", QJsonArray{"r0.6.1", "v1.1", "v1.10"}}}, MediaApi::Legacy},
        {{{"versions", QJsonArray{"v1.9", "v1.11"}}}, MediaApi::Authenticated},
        {{{"versions", QJsonArray{"v1.12"}}}, MediaApi::Authenticated},
        {{{"versions", QJsonArray{"v2.0"}}}, MediaApi::Authenticated},
        {{{"versions", QJsonArray{"v1.6"}}, {"unstable_features", QJsonObject{{"org.matrix.msc3916.stable", true}}}},
         MediaApi::Authenticated},
        {{{"versions", QJsonArray{"v1.6"}}, {"unstable_features", QJsonObject{{"org.matrix.msc3916.stable", false}}}},
         MediaApi::Legacy},
        {{}, MediaApi::Legacy},
    };
    for (const auto &a : answers)
        EXPECT_EQ(MediaEndpoints::apiFor(a.versions), a.api) << QJsonDocument(a.versions).toJson().constData();
}

} // namespace

namespace {

// Follows one message through both orders of arrival. Its local echo, its synced copy and the
// send's own answer must all end up as one item, whichever comes first.
TEST_F(MatrixClientCallsTest, EchoMeetsItsSyncBeforeTheSendAnswerWithoutDuplicates)
{
    auto timeline = runTask(Timeline::open(*client, kRoom, {}));
    m_transport.setHandler([](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().contains("/send/"))
            return std::nullopt; // held until the test answers
        return Canned::json(200, {});
    });
    // The id is made before sending because it is what links the local echo to the event that
    // comes back in the sync.
    const QString txn = client->generateTransactionId();
    // The send runs until it waits for the reply, so the echo is already in the timeline when the
    // next line looks.
    auto sending = timeline->sendMessage({"race", {}, "m.text", {}, {}}, txn);
    ASSERT_EQ(timeline->size(), 1);
    EXPECT_EQ(timeline->events().first().status, EventStatus::Sending);

    // The server's copy has an event id that the timeline has not seen yet, as the send is still
    // unanswered. The transaction id under "unsigned" is what identifies it as the waiting echo.
    JoinedRoomUpdate update;
    update.roomId = kRoom;
    update.timeline = {*MatrixEvent::fromJson({{"event_id", "$srv"},
                                               {"type", "m.room.message"},
                                               {"sender", "@me:example.org"},
                                               {"origin_server_ts", 5},
                                               {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "race"}}},
                                               {"unsigned", QJsonObject{{"transaction_id", txn}}}},
                                              kRoom, MatrixEvent::Shape::Room)};
    timeline->applySync(update);
    ASSERT_EQ(timeline->size(), 1);
    EXPECT_EQ(timeline->events().first().status, EventStatus::Synced);

    auto pending = m_transport.pending();
    ASSERT_EQ(pending.size(), 1);
    // The answer names the event that the sync already delivered. It completes the caller's task,
    // but the status has to stay at Synced and not fall back to Sent.
    pending.first()->finish(200, R"({"event_id":"$srv"})");
    EXPECT_EQ(runTask(std::move(sending)), "$srv");
    ASSERT_EQ(timeline->size(), 1);
    EXPECT_EQ(timeline->events().first().status, EventStatus::Synced) << "a late answer does not step back";
    timeline->applySync(update); // the same event again
    EXPECT_EQ(timeline->size(), 1);

    // A refused send is an error item; a resend that succeeds becomes Sent.
    const QString failing = client->generateTransactionId();
    auto refused = timeline->sendMessage({"again", {}, "m.text", {}, {}}, failing);
    // Requests that were answered have left the pending list, so its first entry is the new send.
    m_transport.pending().first()->finish(500, R"({"errcode":"M_UNKNOWN","error":"x"})");
    EXPECT_THROW(runTask(std::move(refused)), MatrixException);
    // The failed message stays in the timeline as its first item, ahead of the older synced one,
    // so the list runs from newest to oldest.
    EXPECT_EQ(timeline->events().first().status, EventStatus::Error);
    auto resent = timeline->resend(failing);
    EXPECT_EQ(timeline->events().first().status, EventStatus::Sending);
    // Taken as a copy of the request that the resend has just made.
    const auto last = m_transport.requests().last();
    EXPECT_TRUE(last.url.path().endsWith("/" + failing)) << "the same transaction id, so the server can deduplicate";
    m_transport.pending().first()->finish(200, R"({"event_id":"$again"})");
    EXPECT_EQ(runTask(std::move(resent)), "$again");
    // Sent and not Synced, because no sync has delivered this event yet.
    EXPECT_EQ(timeline->events().first().status, EventStatus::Sent);
    EXPECT_EQ(timeline->indexOf("$again"), 0);
}

} // namespace

namespace {

// Without end-to-end encryption no encrypted event reaches the app bare:
// whichever call brings it, it comes marked unreadable with the reason, and
// its ciphertext stays for a later reading.
TEST_F(MatrixClientCallsTest, WithoutEncryptionEveryWayAnEncryptedEventArrivesMarksItWithTheReason)
{
    // A complete encrypted event that is reused in every reply below, so the different routes can
    // be held to the same result.
    const QJsonObject encrypted{{"event_id", "$enc"},
                                {"type", "m.room.encrypted"},
                                {"sender", "@a:example.org"},
                                {"room_id", kRoom},
                                {"origin_server_ts", 1},
                                {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                                        {"ciphertext", "AwgAEi"},
                                                        {"session_id", "S1"},
                                                        {"sender_key", "K"}}}};
    const QJsonArray one{encrypted};
    // Pairs the reply that a call expects with a function that makes the call and flattens its
    // result to a list of events, so that a single set of checks serves all routes.
    struct Way {
        const char *name;
        QJsonObject answer;
        std::function<QList<MatrixEvent>()> fetch;
    };
    const QJsonObject joined{{kRoom, QJsonObject{{"timeline", QJsonObject{{"events", one}}}}}};
    const QJsonObject syncAnswer{{"next_batch", "n1"}, {"rooms", QJsonObject{{"join", joined}}}};
    MatrixClient &c = *client;
    const std::vector<Way> ways{
        {"history", {{"chunk", one}, {"start", "s"}},
         [&c] { return runTask(c.getRoomMessages(kRoom, {}, Direction::Backward)).chunk; }},
        {"context", {{"event", encrypted}, {"events_before", one}, {"events_after", QJsonArray{}}},
         [&c] {
             // Joins the surrounding events with the requested one, because both parts of a
             // context have to be marked.
             const auto context = runTask(c.getEventContext(kRoom, "$enc"));
             return context.before + QList<MatrixEvent>{*context.event};
         }},
        {"relations", {{"chunk", one}}, [&c] { return runTask(c.getRelations(kRoom, "$root")).chunk; }},
        {"threads", {{"chunk", one}}, [&c] { return runTask(c.getThreads(kRoom)).chunk; }},
        {"single event", encrypted, [&c] { return QList<MatrixEvent>{runTask(c.getRoomEvent(kRoom, "$enc"))}; }},
        {"notifications",
         {{"notifications", QJsonArray{QJsonObject{{"room_id", kRoom}, {"event", encrypted}, {"actions", QJsonArray{}}}}}},
         [&c] { return QList<MatrixEvent>{*runTask(c.getNotifications()).notifications.first().event}; }},
        {"sync", syncAnswer,
         [&c] {
             // A sync returns its events through the room's stored timeline. If the room is
             // missing, the list is empty and the assertion in the loop reports it by name.
             runTask(c.oneShotSync());
             return c.room(kRoom) ? c.room(kRoom)->timeline() : QList<MatrixEvent>{};
         }},
    };
    for (const auto &way : ways) {
        answer = Canned::json(200, way.answer);
        const QList<MatrixEvent> events = way.fetch();
        // An empty list would skip the checks below and pass without having tested anything.
        ASSERT_FALSE(events.isEmpty()) << way.name;
        for (const auto &event : events) {
            // The event type stays as it was; the marking is done in the content, through the
            // message type and the body.
            EXPECT_EQ(event.type, "m.room.encrypted") << way.name;
            EXPECT_EQ(event.content.value("msgtype").toString(), "m.bad.encrypted") << way.name;
            EXPECT_EQ(event.content.value("body").toString(), "Encryption is not enabled in your client.") << way.name;
            // A missing field reads as false too, so this accepts an event that leaves the field
            // out.
            EXPECT_FALSE(event.content.value("can_request_session").toBool()) << way.name;
            EXPECT_EQ(event.content.value("ciphertext").toString(), "AwgAEi") << way.name;
        }
    }
    // What is not encrypted passes untouched.
    const MatrixEvent plain = *MatrixEvent::fromJson(
        {{"event_id", "$p"}, {"type", "m.room.message"}, {"sender", "@a:example.org"}, {"origin_server_ts", 1},
         {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "clear"}}}},
        kRoom, MatrixEvent::Shape::Room);
    // Compares the underlying JSON, so any change to the event would show, not just one in the
    // fields that are read out.
    EXPECT_EQ(runTask(client->decryptEvent(plain)).json, plain.json);
}

} // namespace
