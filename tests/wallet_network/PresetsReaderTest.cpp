// The presets' sources in their order (a loopback presets server, the
// encrypted cache, the bundled file), what is cached and when, and the
// presets service's answers.
#include <KestromStorageService.h>
#include <PresetsConfigReader.h>
#include <PresetsConnectionService.h>
#include <WalletApis.h>

#include "Await.h"

#include <HttpTransport.h>
#include <IEncryptedKeyValueStore.h>

#include <QCoroSignal>
#include <QEventLoop>
#include <QHttpServer>
#include <QTimer>
#include <QLoggingCategory>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// The name "Remote" occurs once in this text, and the next two texts replace only that word. The
// three differ in nothing but the network's name, so the name a read gives back tells which source
// answered.
const QString kGood = QStringLiteral(R"({"defaultConnectionId": "r1", "networks": [
    {"type": "proto", "id": "r1", "name": "Remote", "group": "mainnet", "networkType": "ever",
     "blockExplorerUrl": "https://x.example", "endpoints": ["https://r.example/proto"]}],
  "transports": []})");
// replace() edits in place, so it works on a copy and leaves kGood as it is. Constants of one
// source file are set up from top to bottom, which is why kGood has to stand above the two texts
// made from it.
const QString kOtherGood = QString(kGood).replace(QStringLiteral("Remote"), QStringLiteral("Cached"));
const QString kAsset = QString(kGood).replace(QStringLiteral("Remote"), QStringLiteral("Bundled"));
// Valid JSON, no presets record.
const QString kNoRecord = QStringLiteral(R"({"hello": "world"})");
// A record that does not map: a proto network without endpoints.
const QString kUnmappable = QStringLiteral(R"({"defaultConnectionId": "x", "networks": [
    {"type": "proto", "id": "x", "name": "X", "group": "g", "networkType": "ever", "blockExplorerUrl": "", "endpoints": []}],
  "transports": []})");

// Every message of the presets category, its debug lines included (the
// program's own log keeps no debug lines).
class PresetsLog {
public:
    // Takes over the process-wide message handler and logging rules for as long as the object
    // lives, so keep one at a time and create it before the reads whose messages are to be
    // counted.
    PresetsLog()
    {
        // The list is static and outlives each object, so lines collected by an earlier test have
        // to go first.
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("quelt.wallet.presets.debug=true"));
        m_previous = qInstallMessageHandler(&PresetsLog::handle);
    }
    ~PresetsLog()
    {
        // The handler found at construction goes back in place, so later tests log as before.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Counts the lines that contain the text anywhere, so a test gives only the fixed part of a
    // message. Taking the difference between messages matters: "Updated cache" and "Cache is up to
    // date" are counted apart.
    int count(const QString &text) const { return int(lines().filter(text).size()); }

private:
    // Qt takes a plain function as the handler, without an object to go with it, so both the
    // handler and the list it fills are static.
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // A message may come without a category, hence the null check. The names are compared as
        // text, since equal names need not share a pointer. Messages of other categories are
        // dropped here and not passed to the previous handler.
        if (context.category && QLatin1String(context.category) == QLatin1String("quelt.wallet.presets"))
            lines() << message;
    }
    QtMessageHandler m_previous = nullptr;
};

// Serves /presets/connections_prod.json on a loopback port the system picks.
class PresetsServer {
public:
    PresetsServer()
    {
        // The handler reads body and status when a request arrives, so a test can change them
        // between two reads. It holds a pointer to this object, which must therefore stay where it
        // was built.
        server.route(QStringLiteral("/presets/<arg>"), [this](const QString &file) {
            ++requests;
            lastFile = file;
            return QHttpServerResponse("application/json", body.toUtf8(), status);
        });
        // Port 0 asks the system for a free port. listen() returns the port it got, or 0 on
        // failure, which SetUp turns into a failed test.
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/presets").arg(port); }

    QHttpServer server;
    quint16 port = 0;
    QString body;
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
    // Counts the requests that reached the route, whatever status they were answered with. It lets
    // a test show that a read has not gone to the server.
    int requests = 0;
    QString lastFile;
};

class PresetsReaderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a base
    // address that has port 0.
    void SetUp() override { ASSERT_NE(server.port, 0) << "no loopback port"; }

    // A reader over the server (or, with `remote` false, a refused port).
    std::unique_ptr<PresetsConfigReader> reader(bool remote = true)
    {
        // This destroys the PresetsApi of an earlier call, and the reader made then was given a
        // raw pointer to it. Finish with one reader before asking for the next.
        api = std::make_unique<PresetsApi>(http, remote ? server.base() : QStringLiteral("http://127.0.0.1:1/presets"));
        return std::make_unique<PresetsConfigReader>(
            api.get(), secure, builtIn,
            [this](QString path) -> QCoro::Task<std::optional<QString>> { return assetOf(assetText, path); });
    }
    // The lambda above only hands on this coroutine's task, so its own capture need not outlive
    // the call. The text and path are taken by value and live in the coroutine's frame. The lambda
    // looks at assetText when the file is asked for, not when the reader is built.
    static QCoro::Task<std::optional<QString>> assetOf(std::optional<QString> text, QString path)
    {
        // A fatal ASSERT would contain a plain return, which a coroutine does not allow, so this
        // check is an EXPECT.
        EXPECT_EQ(path, QStringLiteral("assets/configs/connections.json"));
        co_return text;
    }
    // A missing entry gives nullopt, while an entry that was emptied gives an empty string. The
    // table test below relies on telling these two apart.
    std::optional<QString> cached() { return await(secure.getConfigJson()); }
    std::optional<QString> cachedHash() { return await(secure.getConfigJsonHash()); }
    QString nameOf(const std::optional<ConnectionNetworkDto> &dto)
    {
        // No record and a record without networks both give an empty string, so a test can compare
        // with QString() to say that nothing was read.
        return dto && !dto->networks.isEmpty() ? dto->networks.first().value(QStringLiteral("name")).toString() : QString();
    }
    // One getConfig, its pending cache update waited for.
    std::optional<ConnectionNetworkDto> read(PresetsConfigReader &r)
    {
        // getConfig can return its answer before the cache is written. Without the second wait, a
        // check of cached() right after a read could still see the old content.
        auto dto = await(r.getConfig(PresetConfigType::connections));
        await(r.awaitPendingUpdate(PresetConfigType::connections));
        return dto;
    }

    // Order matters in these members: http refers to transport, secure to store, and api to http.
    // Each is built after the one it needs and destroyed before it.
    PresetsServer server;
    matrix::QtHttpTransport transport;
    WalletHttpClient http{transport};
    MemoryKeyValueStore store;
    SecureStorageService secure{store};
    ConnectionData builtIn = ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://b.example/proto"), QStringLiteral("https://b.example"), QString()});
    // nullopt stands for a bundled file that is not there. Set it before the read, because the
    // reader's lambda looks it up at that time.
    std::optional<QString> assetText = kAsset;
    std::unique_ptr<PresetsApi> api;
};

TEST_F(PresetsReaderTest, ARemoteFileIsUsedAndCachedWithItsDigest)
{
    server.body = kGood;
    auto r = reader();
    // In place before the first read, so the debug line about the cache update is caught.
    PresetsLog log;
    EXPECT_EQ(nameOf(read(*r)), QStringLiteral("Remote"));
    EXPECT_EQ(server.lastFile, QStringLiteral("connections_prod.json"));
    EXPECT_EQ(cached(), kGood);
    // This compares the reader's digest with its own function, which would agree even if both were
    // computed wrongly. The Python run below settles that.
    EXPECT_EQ(cachedHash(), PresetsConfigReader::digestOf(kGood));
    EXPECT_EQ(log.count(QStringLiteral("Updated cache for connections")), 1);

    // An independent digest of the cached text's UTF-8 bytes.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cached.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is opened without the Text flag, so the line breaks in the text are written
    // unchanged on every platform. close() then flushes the bytes before Python reads them.
    file.write(cached()->toUtf8());
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())"),
                  file.fileName()});
    // False when Python cannot be started as well as after 30 seconds, so a machine without
    // python3 fails here and not at the comparison.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), *cachedHash());

    // The same text again leaves the cache as it is.
    EXPECT_EQ(nameOf(read(*r)), QStringLiteral("Remote"));
    // The second answer has the digest already stored, so the reader only reports it. The count of
    // updates stays at 1 from the first read, which shows that nothing was written again.
    EXPECT_EQ(log.count(QStringLiteral("Cache is up to date for connections")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Updated cache for connections")), 1);
}

TEST_F(PresetsReaderTest, SourcesAreTriedInOrder)
{
    using Status = QHttpServerResponse::StatusCode;
    struct Case {
        const char *name;
        // Without a value the reader gets the refused port. An engaged but empty string is another
        // case: the server answers, with no body.
        std::optional<QString> remote; // none: the server is unreachable
        Status status;
        std::optional<QString> cache;
        std::optional<QString> asset;
        QString expected;                    // the name read; empty for nothing
        // nullopt means there is no entry, an empty string that the reader emptied one it could
        // not use.
        std::optional<QString> cacheAfter;   // what the cache holds afterwards
    };
    // A status of 500 is refused although its body is kGood, so the cache answers and stays as it
    // was. With "[1]" in the cache, which is valid JSON but no object, the bundled file gives
    // "Bundled" and the cache ends up empty. What the bundled file gives is not written to the
    // cache: the row without a record still ends with nullopt.
    const std::vector<Case> cases{
        {"remote valid", kGood, Status::Ok, kOtherGood, kAsset, QStringLiteral("Remote"), kGood},
        {"remote down, cache valid", std::nullopt, Status::Ok, kOtherGood, kAsset, QStringLiteral("Cached"), kOtherGood},
        {"remote 500, cache valid", kGood, Status::InternalServerError, kOtherGood, kAsset, QStringLiteral("Cached"), kOtherGood},
        {"remote empty body, cache valid", QString(), Status::Ok, kOtherGood, kAsset, QStringLiteral("Cached"), kOtherGood},
        {"remote down, cache broken", std::nullopt, Status::Ok, QStringLiteral("{not json"), kAsset, QStringLiteral("Bundled"), QString()},
        {"remote down, cache not an object", std::nullopt, Status::Ok, QStringLiteral("[1]"), kAsset, QStringLiteral("Bundled"), QString()},
        {"remote down, cache unmappable", std::nullopt, Status::Ok, kUnmappable, kAsset, QStringLiteral("Bundled"), QString()},
        {"remote no record: not cached", kNoRecord, Status::Ok, std::nullopt, kAsset, QStringLiteral("Bundled"), std::nullopt},
        {"remote unmappable: not cached, cache used", kUnmappable, Status::Ok, kOtherGood, kAsset, QStringLiteral("Cached"), kOtherGood},
        {"nothing anywhere", std::nullopt, Status::Ok, std::nullopt, std::nullopt, QString(), std::nullopt},
        {"only a broken asset", std::nullopt, Status::Ok, std::nullopt, QStringLiteral("{"), QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one store, so what the row before left in it would otherwise count as
        // this row's cache.
        await(store.clearAll());
        if (c.cache) {
            await(secure.setConfigJson(*c.cache));
            // The digest is stored to match even a broken text, so it is the text itself that
            // makes the reader give the cache up, not a digest that differs.
            await(secure.setConfigJsonHash(PresetsConfigReader::digestOf(*c.cache)));
        }
        server.body = c.remote.value_or(QString());
        server.status = c.status;
        assetText = c.asset;
        // The server address is fixed when a reader is built, so each row needs its own. That also
        // keeps a reader's state from passing between rows.
        auto r = reader(c.remote.has_value());
        EXPECT_EQ(nameOf(read(*r)), c.expected);
        EXPECT_EQ(cached(), c.cacheAfter);
        if (c.cacheAfter) {
            // An emptied cache has an empty digest too. It is not the digest of an empty text,
            // hence the separate case.
            EXPECT_EQ(cachedHash(), c.cacheAfter->isEmpty() ? QString() : PresetsConfigReader::digestOf(*c.cacheAfter));
        }
    }
}

TEST_F(PresetsReaderTest, TheServicePublishesThePresetsOrNothing)
{
    server.body = kGood;
    auto r = reader();
    PresetsConnectionService presets(*r, builtIn);
    // The stream's value has two levels. The outer one is empty until a fetch has finished, the
    // inner one is empty when the fetch found no presets.
    EXPECT_FALSE(presets.networkStream().value()) << "no value before the fetch";
    EXPECT_EQ(presets.defaultNetwork(), builtIn);
    await(presets.fetchConnectionsList());
    ASSERT_TRUE(presets.networkStream().value() && *presets.networkStream().value());
    EXPECT_EQ(presets.defaultConnectionId(), QStringLiteral("r1"));
    EXPECT_EQ(presets.networks().size(), 1);
    EXPECT_TRUE(presets.getDefaultActiveAsset(QStringLiteral("mainnet")).isEmpty());

    // The cache update may still be running after the fetch. If it ended after clearAll, the
    // second reader would find "Remote" in the cache and the empty case would not be tested.
    await(r->awaitPendingUpdate(PresetConfigType::connections));
    await(store.clearAll());
    assetText.reset();
    auto none = reader(false);
    PresetsConnectionService empty(*none, builtIn);
    await(empty.fetchConnectionsList());
    ASSERT_TRUE(empty.networkStream().value());
    EXPECT_FALSE(*empty.networkStream().value()) << "published: no network";
    EXPECT_EQ(empty.defaultConnectionId(), std::nullopt);
    EXPECT_TRUE(empty.networks().isEmpty());
    EXPECT_TRUE(empty.transports().isEmpty());
    // With nothing published, the built-in network still serves as the default.
    EXPECT_EQ(empty.defaultNetwork().common().id, QStringLiteral("preset_ever_mainnet_proto"));
}

// A store whose writes wait until the test lets them through.
class GatedStore final : public IEncryptedKeyValueStore {
public:
    // Reads and removals go straight to the inner store. Only set() is held back, so a reader can
    // look at the cache while its write is stuck.
    QCoro::Task<std::optional<QString>> get(QString domain, QString key) override { return inner.get(domain, key); }
    QCoro::Task<void> set(QString domain, QString key, QString value) override
    {
        // A change signal does not say that the gate is open, so the value is checked again after
        // each one. The arguments are taken by value and stay valid in the coroutine's frame
        // during the wait.
        while (!open.value())
            co_await qCoro(&open, &ValueStreamBase::changed);
        co_await inner.set(domain, key, value);
    }
    QCoro::Task<void> remove(QString domain, QString key) override { return inner.remove(domain, key); }
    QCoro::Task<std::map<QString, QString>> getDomain(QString domain) override { return inner.getDomain(domain); }
    QCoro::Task<void> clearDomain(QString domain) override { return inner.clearDomain(domain); }
    QCoro::Task<void> clearAll() override { return inner.clearAll(); }

    MemoryKeyValueStore inner;
    // Starts closed. Adding true lets the waiting writes go on, and later ones pass without a
    // stop.
    ValueStream<bool> open{false};
};

// Runs on the call until its first suspension and then returns to the caller, so the test can
// watch an unfinished read. The reader and both targets must outlive the task.
QCoro::Task<void> readInto(PresetsConfigReader *reader, std::optional<ConnectionNetworkDto> *into, bool *done)
{
    *into = co_await reader->getConfig(PresetConfigType::connections);
    *done = true;
}

// A read that comes while the last remote text is being cached waits for
// the cache, so it never reads a half-written one.
TEST_F(PresetsReaderTest, AReadDuringACacheUpdateWaitsForIt)
{
    GatedStore gated;
    SecureStorageService gatedSecure(gated);
    server.body = kGood;
    PresetsApi remote(http, server.base());
    // The path handed to assetOf is empty and would fail its check, so the test also fails if the
    // reader turns to the bundled file.
    PresetsConfigReader r(&remote, gatedSecure, builtIn,
                          [](QString) -> QCoro::Task<std::optional<QString>> { return assetOf(std::nullopt, {}); });
    // The answer comes although its cache write is held at the gate. Waiting for the pending
    // update here would never end.
    EXPECT_EQ(nameOf(await(r.getConfig(PresetConfigType::connections))), QStringLiteral("Remote"));
    const int requestsBefore = server.requests;

    std::optional<ConnectionNetworkDto> second;
    bool done = false;
    auto running = readInto(&r, &second, &done);
    QEventLoop loop;
    // The event loop runs for 200 ms, which gives the second read time to finish if nothing held
    // it. Without a running loop, done would stay false for the wrong reason.
    QTimer::singleShot(std::chrono::milliseconds(200), &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(done) << "the read waits for the running cache update";
    // The wait comes before the server is asked, not only before the cache is read.
    EXPECT_EQ(server.requests, requestsBefore);

    gated.open.add(true);
    // A task can only be moved. Waiting for it here also keeps second and done alive until the
    // coroutine has written to them.
    await(std::move(running));
    EXPECT_TRUE(done);
    EXPECT_EQ(nameOf(second), QStringLiteral("Remote"));
    EXPECT_EQ(await(gatedSecure.getConfigJson()), kGood);
}

TEST(PresetsApiTest, OnlyHttpsOrLoopbackPresetsAddresses)
{
    const std::vector<std::pair<const char *, bool>> cases{
        {"https://presets.example/root", true},  {"http://127.0.0.1:19100/presets", true},
        {"http://localhost:8080/", true},        {"http://[::1]:8080/", true},
        {"http://presets.example/root", false},  {"http://10.0.0.1/", false},
        {"ftp://presets.example/", false},       {"", false},
        {"presets/relative", false},             {"https://", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(isAllowedPresetsBaseUrl(resolveApiBaseUrl(QString::fromLatin1(url))), allowed) << url;
    matrix::QtHttpTransport transport;
    WalletHttpClient http(transport);
    // A refused address shows up when the client is built, before a request could go out.
    EXPECT_THROW(PresetsApi(http, QStringLiteral("http://presets.example/")), std::invalid_argument);
}

} // namespace
} // namespace quelt::kestrom
