// The bridge client against a loopback bridge: one stream for every stored
// session, requests from a dApp answered through the request service (the
// test plays the screens), the lifecycle, and the back-off on a fake clock.
#include "LoopbackTonConnectBridge.h"
#include "TonConnectFixtures.h"
#include "TonConnectHttpBridge.h"
#include "IEncryptedKeyValueStore.h"
#include "storage/TonConnectStorageService.h"

#include "Await.h"
#include "JsonContainer.h"

#include <FakeClock.h>
#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using test::rawAddress;
using test::waitUntil;

// JSON on one line without spaces. It serves both as the plain text that is boxed and as the
// string form of a request's payload.
QString compact(const QJsonObject &json) { return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)); }

// A dApp on the other side of the bridge: its own session key.
struct Dapp {
    // Each Dapp makes its own key pair, so a temporary Dapp() is enough where a test only needs
    // another client id.
    SessionCrypto session = SessionCrypto::generate();
    QString id() const { return session.sessionId(); }
};

// The parts refer to each other, so their order matters: each is declared after those it is built
// from. The bridge comes after the service, store, server and client, and is therefore destroyed
// before them.
struct BridgeFixture {
    QTemporaryDir folder;
    MemoryKeyValueStore encrypted;
    json::JsonContainerStore containers{folder.path()};
    TonConnectStorageService store{containers, encrypted};
    test::FakeTonConnectWallet wallet;
    TonConnectService service{store, wallet};
    ManualAppLifecycleService lifecycle;
    quelt::test::LoopbackTonConnectBridge server;
    matrix::QtHttpTransport http;
    FakeClock clock;
    WalletHttpClient client{http, clock};
    // Null until start(), so that a test can store connections or publish a lifecycle state before
    // the bridge first looks at them.
    std::unique_ptr<TonConnectHttpBridge> bridge;
    std::vector<TonConnectUiEvent> events;
    Dapp dapp;
    SessionCrypto walletSession = SessionCrypto::generate();
    // Joins the dApp's id with the wallet's side of the session. It must stay below dapp and
    // walletSession, which its initialiser reads.
    TonAppConnectionRemote connection = test::remoteConnection(dapp.id(), walletSession);

    BridgeFixture()
    {
        wallet.keys[rawAddress('a')] = PublicKey(QString(64, QLatin1Char('1')));
        // Keeps every event that would open a screen, in order of arrival. The tests answer a
        // request through the completer in its event. An empty notification is skipped, since it
        // can't be dereferenced.
        service.uiEvents().subscribe(&service, [this](const auto &event) {
            if (event)
                events.push_back(*event);
        });
    }
    void start()
    {
        // Builds the bridge and waits until its first attempt to open is over. That doesn't mean a
        // stream is open: without a stored session, or with the app hidden, isOpen() stays false.
        bridge = std::make_unique<TonConnectHttpBridge>(TonConnectHttpBridge::Dependencies{
            service, lifecycle, store, client, clock, TonConnectBridgeSettings{server.endpoint()}});
        await(bridge->openSseConnection());
    }
    // The dApp's request, boxed for the wallet's session.
    void request(const QJsonObject &json)
    {
        // The message travels from the dApp's id to the wallet's session id, and the box is made
        // with the dApp's key for that same session.
        server.deliver(dapp.id(), walletSession.sessionId(), dapp.session.encrypt(compact(json), walletSession.sessionId()));
    }
    void request(const QString &method, const QString &id, const QJsonObject &payload)
    {
        // The payload is JSON inside JSON: params is a list whose single element is a string
        // holding the compact text of the payload, not a nested object.
        request(QJsonObject{{QStringLiteral("method"), method},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("params"), QJsonArray{compact(payload)}}});
    }
    // The answers posted to the dApp, opened with its key.
    QJsonObject answer(int index)
    {
        // The index counts the posts since the fixture was made, so a test waits for enough posts
        // before it asks. Posts lie in the order the answers were given, which need not be the
        // order of the requests.
        const auto &posted = server.posted().at(index);
        EXPECT_EQ(posted.from, walletSession.sessionId());
        EXPECT_EQ(posted.to, dapp.id());
        EXPECT_EQ(posted.ttl, 300);
        // Opening the box with the dApp's key and the wallet's session id also shows that the
        // answer was made for this dApp by this session.
        return QJsonDocument::fromJson(dapp.session.decrypt(posted.body.toLatin1(), walletSession.sessionId()).toUtf8())
            .object();
    }
    bool waitForPosts(int count)
    {
        // At least this many, so a post too many doesn't fail here. Tests that care check the
        // exact number afterwards.
        return waitUntil([&] { return server.posted().size() >= count; });
    }
};

// A payload with one message of amount 5 to address b. Without a time limit the valid_until key is
// left out altogether.
QJsonObject transaction(const QString &network, std::optional<qint64> validUntil = std::nullopt)
{
    QJsonObject payload{{QStringLiteral("messages"),
                         QJsonArray{QJsonObject{{QStringLiteral("address"), rawAddress('b')},
                                                {QStringLiteral("amount"), QStringLiteral("5")}}}},
                        {QStringLiteral("network"), network}};
    // Seconds since the epoch, in the same unit as the wallet time the test compares with.
    if (validUntil)
        payload.insert(QStringLiteral("valid_until"), double(*validUntil));
    return payload;
}

TEST(TonConnectBridgeTest, NoStoredSessionOpensNothingAndTwoSessionsShareOneStream)
{
    {
        BridgeFixture f;
        f.start();
        EXPECT_FALSE(f.bridge->isOpen());
        EXPECT_TRUE(f.server.eventRequests().isEmpty());
        EXPECT_TRUE(f.server.posted().isEmpty());
    }
    // Plain http to a remote host, a scheme other than http or https even on loopback, and an
    // address with a user and password are all refused.
    for (const char *address : {"http://bridge.example/bridge", "ftp://127.0.0.1/bridge", "https://u:p@bridge.example/bridge"})
        EXPECT_FALSE(TonConnectHttpBridge::isAllowedEndpoint(QString::fromLatin1(address))) << address;
    EXPECT_TRUE(TonConnectHttpBridge::isAllowedEndpoint(QStringLiteral("https://bridge.example/bridge")));

    BridgeFixture f;
    const SessionCrypto second = SessionCrypto::generate();
    await(f.store.addConnection(f.connection));
    await(f.store.addConnection(test::remoteConnection(Dapp().id(), second)));
    // An injected connection belongs to a page and has no bridge session, so it must not show up
    // in the request below.
    await(f.store.addConnection(TonAppConnectionInjected{QStringLiteral("https://page.example"), {},
                                                         Address(rawAddress('a')), test::manifest()}));
    // No lifecycle state is known yet: the window is taken as in front.
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    // The list holds exactly one request, with both session ids joined by a comma in the order
    // they were stored.
    EXPECT_EQ(f.server.eventRequests(),
              QStringList{QStringLiteral("/bridge/events?client_id=%1,%2").arg(f.walletSession.sessionId(),
                                                                                second.sessionId())});
}

TEST(TonConnectBridgeTest, RequestsAreCheckedAnsweredAndBoxedForTheDapp)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    // Taken from the fake wallet's time, so the limits below don't depend on the real clock.
    const qint64 now = f.wallet.time.toSecsSinceEpoch();

    // Makes the wallet's current network unfit for the request. The refusal comes back without any
    // completer being used, and the flag is set back before the next request.
    f.wallet.network->isTon = false;
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("1"), transaction(QStringLiteral("-239")));
    ASSERT_TRUE(f.waitForPosts(1));
    EXPECT_EQ(f.answer(0), QJsonDocument::fromJson(R"({"id":"1","error":{"code":1,"message":"Wrong network"},)"
                                                   R"("runtimeType":"error"})")
                               .object());
    // The user is told as well: besides the answer to the dApp, the error reaches the screens as
    // an event.
    EXPECT_EQ(f.events.back(), TonConnectUiEvent(TonConnectErrorUiEvent{QStringLiteral("invalidNetworkError")}));
    f.wallet.network->isTon = true;

    // One second in the past is too late. Request 3 below carries the current second itself and is
    // still accepted, so the limit is inclusive.
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("2"), transaction(QStringLiteral("-239"), now - 1));
    ASSERT_TRUE(f.waitForPosts(2));
    EXPECT_EQ(f.answer(1).value(QStringLiteral("error")).toObject().value(QStringLiteral("message")),
              QJsonValue(QStringLiteral("Request timed out")));

    // Two requests wait for the user at once; the later one is answered first.
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("3"), transaction(QStringLiteral("-239"), now));
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("4"), transaction(QStringLiteral("-239")));
    // Both requests must have reached the screens before the last two events are read.
    ASSERT_TRUE(waitUntil([&] { return f.service.waitingCount(f.connection) == 2; }));
    // Requests arrive in order, so the last but one event is number 3 and the last is number 4.
    // They are copied, because a later event may move the vector's contents.
    auto asked3 = std::get<TonConnectSendTransactionUiEvent>(f.events.at(f.events.size() - 2));
    auto asked4 = std::get<TonConnectSendTransactionUiEvent>(f.events.back());
    // Completing with nothing stands for the user declining; the dApp gets code 300. The post is
    // number 2 in the list although it answers request 4.
    asked4.completer.complete(std::nullopt);
    ASSERT_TRUE(f.waitForPosts(3));
    EXPECT_EQ(f.answer(2).value(QStringLiteral("error")).toObject().value(QStringLiteral("code")), QJsonValue(300));
    SignedMessage signedMessage;
    signedMessage.boc = "te6ccsignedboc==";
    asked3.completer.complete(signedMessage);
    ASSERT_TRUE(f.waitForPosts(4));
    // The result is the signed boc as it was handed to the completer, under the id of the request
    // it belongs to.
    EXPECT_EQ(f.answer(3), QJsonDocument::fromJson(R"({"id":"3","result":"te6ccsignedboc==","runtimeType":"success"})")
                               .object());

    // A request that names itself but does not read is told so; one without
    // parameters, or one that does not open, gets nothing.
    f.request(QJsonObject{{QStringLiteral("method"), QStringLiteral("sendTransaction")},
                          {QStringLiteral("id"), QStringLiteral("5")},
                          {QStringLiteral("params"), QJsonArray{QStringLiteral("{\"messages\":7}")}}});
    // The payload is valid JSON, but messages is a number where a list is needed. The id could
    // still be read, so the error can name the request.
    ASSERT_TRUE(f.waitForPosts(5));
    EXPECT_EQ(f.answer(4), QJsonDocument::fromJson(R"({"id":"5","error":{"code":1,"message":"Bad request"},)"
                                                   R"("runtimeType":"error"})")
                               .object());
    // Nothing is posted for the next three messages, so this signal and the stored event id are
    // the only signs that they were read.
    QSignalSpy handled(f.bridge.get(), &TonConnectHttpBridge::messageHandled);
    f.request(QJsonObject{{QStringLiteral("method"), QStringLiteral("signData")},
                          {QStringLiteral("id"), QStringLiteral("6")},
                          {QStringLiteral("params"), QJsonArray{}}});
    // The sender is the connected dApp, but the body is no box made for this session.
    f.server.deliver(f.dapp.id(), f.walletSession.sessionId(), QStringLiteral("bm90IGEgYm94"));
    // Here the sender itself is unknown: no stored connection has this client id.
    f.server.deliver(QString(64, QLatin1Char('9')), f.walletSession.sessionId(), QStringLiteral("AAAA"));
    // The answered request's own end may still be counted here, so the
    // count alone does not say the last message was read: each message moved
    // the last event id, the dropped ones too, and the last one's id comes
    // when it is read.
    const QString lastId = QString::number(f.server.lastEventId());
    // Both conditions are needed before the check below can mean anything. Five posts would also
    // be the count if the three messages had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return handled.count() >= 3 && f.store.readLastEventId() == lastId; }));
    EXPECT_EQ(f.server.posted().size(), 5);
}

TEST(TonConnectBridgeTest, ARequestIdTheSessionSentBeforeAsksTheUserOnceAndIsAnsweredOnce)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("7"), transaction(QStringLiteral("-239")));
    ASSERT_TRUE(waitUntil([&] { return f.service.waitingCount(f.connection) == 1; }));
    // Copied now, since the request is completed only after the repeats have been dropped.
    auto asked = std::get<TonConnectSendTransactionUiEvent>(f.events.back());
    // The number of events after the first request; any further sheet would raise it.
    const std::size_t shown = f.events.size();

    // The bridge hands the same request over again, once as it was and once
    // with the number written another way.
    QSignalSpy handled(f.bridge.get(), &TonConnectHttpBridge::messageHandled);
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("7"), transaction(QStringLiteral("-239")));
    // The id is compared by its number, so "007" is the same request as "7".
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("007"), transaction(QStringLiteral("-239")));
    // Waits until both repeats have been dealt with. Without this the three checks below could
    // pass simply because nothing had arrived.
    ASSERT_TRUE(waitUntil([&] { return handled.count() >= 2; }));
    EXPECT_EQ(f.events.size(), shown) << "no second sheet for a request already shown";
    EXPECT_EQ(f.service.waitingCount(f.connection), 1);
    EXPECT_TRUE(f.server.posted().isEmpty());

    SignedMessage signedMessage;
    signedMessage.boc = "te6ccsignedboc==";
    asked.completer.complete(signedMessage);
    ASSERT_TRUE(f.waitForPosts(1));
    // After its answer, too, the id is not taken again; a new one is.
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("7"), transaction(QStringLiteral("-239")));
    // Sent after the repeated 7, so once 8 is waiting the repeat has been passed over. Had it been
    // taken too, two requests would be waiting instead of one.
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("8"), transaction(QStringLiteral("-239")));
    ASSERT_TRUE(waitUntil([&] { return f.service.waitingCount(f.connection) == 1; }));
    auto next = std::get<TonConnectSendTransactionUiEvent>(f.events.back());
    next.completer.complete(std::nullopt);
    ASSERT_TRUE(f.waitForPosts(2));
    EXPECT_EQ(f.answer(0).value(QStringLiteral("id")), QJsonValue(QStringLiteral("7")));
    EXPECT_EQ(f.answer(1).value(QStringLiteral("id")), QJsonValue(QStringLiteral("8")));
    // Five requests were sent in all, but only the ids 7 and 8 were answered, once each.
    EXPECT_EQ(f.server.posted().size(), 2);
}

TEST(TonConnectBridgeTest, AnEleventhRequestWaitingForTheUserIsRefusedAtOnce)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    // The ids run from 1 to 11 and none is answered. The first ten fill the places, so the first
    // post is the refusal of number 11.
    for (int i = 1; i <= 11; ++i)
        f.request(QStringLiteral("sendTransaction"), QString::number(i), transaction(QStringLiteral("-239")));
    ASSERT_TRUE(f.waitForPosts(1));
    EXPECT_EQ(f.answer(0), QJsonDocument::fromJson(R"({"id":"11","error":{"code":1,)"
                                                   R"("message":"Too many requests waiting for the user"},)"
                                                   R"("runtimeType":"error"})")
                               .object());
    // The refused request takes no place and opens no sheet: ten are waiting and ten events were
    // shown.
    EXPECT_EQ(f.service.waitingCount(f.connection), 10);
    EXPECT_EQ(f.events.size(), 10u);
}

TEST(TonConnectBridgeTest, DisconnectEndsTheSessionWithTheFirstEventIdAndHeartbeatsKeepTheLastId)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    QSignalSpy handled(f.bridge.get(), &TonConnectHttpBridge::messageHandled);
    // A disconnect needs no params key, unlike the other methods, and is not put to the user.
    f.request(QJsonObject{{QStringLiteral("method"), QStringLiteral("disconnect")}, {QStringLiteral("id"), QStringLiteral("d1")}});
    ASSERT_TRUE(f.waitForPosts(1));
    // The answer is an event of the wallet with its own number 2; the request's id d1 doesn't
    // appear in it.
    EXPECT_EQ(f.answer(0), QJsonDocument::fromJson(R"({"id":2,"payload":{},"event":"disconnect"})").object());
    ASSERT_TRUE(waitUntil([&] { return handled.count() >= 1; }));
    EXPECT_TRUE(await(f.store.readConnections()).isEmpty());
    const auto lastId = f.store.readLastEventId();
    // The loopback bridge numbers its deliveries from 1, and the disconnect was the first. Ending
    // the session doesn't lose the id of the last event read.
    ASSERT_EQ(lastId, QStringLiteral("1"));

    f.server.sendHeartbeat(QStringLiteral("77"));
    // This event names a sender without a connection and has no message. It is dropped, yet its id
    // is stored, so a reopened stream won't ask for it again.
    f.server.sendRaw("id: 78\ndata: {\"from\":\"nobody\"}\n\n");
    // Three messages have been handled by now: the disconnect, the heartbeat and the unusable
    // event.
    ASSERT_TRUE(waitUntil([&] { return handled.count() >= 3; }));
    EXPECT_EQ(f.store.readLastEventId(), QStringLiteral("78"));
}

TEST(TonConnectBridgeTest, TheLifecycleOpensAndClosesAndAReopenResumesAfterTheLastEvent)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    // Published before the bridge exists, so the bridge must take the state it finds at start and
    // not only later changes.
    f.lifecycle.publish(AppLifecycleState::hidden);
    f.start();
    EXPECT_FALSE(f.bridge->isOpen());
    EXPECT_TRUE(f.server.eventRequests().isEmpty());

    QSignalSpy opened(f.bridge.get(), &TonConnectHttpBridge::opened);
    f.lifecycle.publish(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return f.bridge->isOpen(); }));
    // The test completes nothing for this request, so it is answered without the user. Its purpose
    // is to move the last event id to 1 for the reopening below.
    f.request(QStringLiteral("sendTransaction"), QStringLiteral("1"), transaction(QStringLiteral("-3")));
    ASSERT_TRUE(f.waitForPosts(1));

    f.lifecycle.publish(AppLifecycleState::inactive);
    // The client's side is closed as soon as publish returns. The server learns of it through the
    // socket, which is why the next line waits.
    EXPECT_FALSE(f.bridge->isOpen());
    ASSERT_TRUE(waitUntil([&] { return f.server.openStreams() == 0; }));
    f.lifecycle.publish(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return f.bridge->isOpen(); }));
    // With an event already read, the address carries last_event_id, so the bridge can go on after
    // event 1.
    EXPECT_EQ(f.server.eventRequests().last(),
              QStringLiteral("/bridge/events?client_id=%1&last_event_id=1").arg(f.walletSession.sessionId()));
}

TEST(TonConnectBridgeTest, AfterSixFailedReconnectsTheStreamStaysClosedUntilResume)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    // Both spies are set before the stream is dropped, because the first failure may follow
    // shortly after.
    QSignalSpy gaveUp(f.bridge.get(), &TonConnectHttpBridge::reconnectFailed);
    QSignalSpy failed(f.bridge.get(), &TonConnectHttpBridge::openFailed);

    // Must come before the drop: the first reconnect isn't delayed and would succeed on a server
    // that still accepts. One hundred refusals are more than the six attempts use up.
    f.server.refuseEvents(100);
    f.server.dropStreams();
    // Each refused attempt waits 2, 4, 8, 16 and 32 s of the fake clock.
    int attempts = 0;
    // Five waits belong to six attempts: the first runs at once after the drop, and each wait
    // leads to the next one.
    for (const auto wait : {2s, 4s, 8s, 16s, 32s}) {
        ++attempts;
        // The clock may move only once the attempt has failed and its timer is set. Time advanced
        // earlier wouldn't count towards the wait.
        ASSERT_TRUE(waitUntil([&] { return failed.count() == attempts && f.clock.activeTimers() == 1; }));
        const auto requests = f.server.eventRequests().size();
        // One millisecond short of the wait nothing may be sent; the last millisecond then fires
        // the timer. For the first round this is 1999 ms and then 1 ms.
        f.clock.advance(wait - 1ms);
        EXPECT_EQ(f.server.eventRequests().size(), requests);
        f.clock.advance(1ms);
    }
    // The sixth failure sets no further timer but reports that the bridge has given up.
    ASSERT_TRUE(waitUntil([&] { return gaveUp.count() == 1; }));
    EXPECT_EQ(f.server.eventRequests().size(), 7); // the first open and six attempts
    EXPECT_FALSE(f.bridge->isOpen());
    EXPECT_FALSE(f.bridge->isRetrying());
    // Far longer than the longest wait of 32 s, to show that no attempt is still planned.
    f.clock.advance(10min);
    EXPECT_EQ(f.server.eventRequests().size(), 7);

    f.server.refuseEvents(0);
    // The app was never hidden here; publishing resumed alone is enough to start again after
    // giving up.
    f.lifecycle.publish(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return f.bridge->isOpen(); }));
    EXPECT_EQ(f.server.eventRequests().size(), 8);
}

TEST(TonConnectBridgeTest, AStreamSilentForItsIdleLimitEndsAndIsReopened)
{
    BridgeFixture f;
    await(f.store.addConnection(f.connection));
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    QSignalSpy closed(f.bridge.get(), &TonConnectHttpBridge::closed);
    QSignalSpy handled(f.bridge.get(), &TonConnectHttpBridge::messageHandled);
    // One second below the limit of 60 s, so the stream is still open when the heartbeat is sent.
    f.clock.advance(59s);
    f.server.sendHeartbeat();
    // The heartbeat must have been read before the clock moves again. Otherwise the silence would
    // be counted from the opening, and the next 59 s would end the stream.
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 1; }));
    f.clock.advance(59s);
    // 118 s have passed since the opening but only 59 s since the heartbeat: any message restarts
    // the count, even one without data.
    EXPECT_EQ(closed.count(), 0);
    // This second completes 60 s of silence, and the stream is closed within the call to advance.
    f.clock.advance(1s);
    EXPECT_EQ(closed.count(), 1);
    // The first retry runs at once.
    ASSERT_TRUE(waitUntil([&] { return f.bridge->isOpen(); }));
    EXPECT_EQ(f.server.eventRequests().size(), 2);
}

// A dApp made of the protocol's own parts (its session boxes, fetch and
// eventsource-parser) talks to the wallet through the loopback bridge: its
// transaction reaches the screens, and the signed answer, then the
// disconnect event, reach it boxed for its key.
TEST(TonConnectBridgeTest, TheProtocolsOwnDappIsAnsweredThroughTheBridge)
{
    BridgeFixture f;
    QProcess dapp;
    dapp.setWorkingDirectory(QStringLiteral(QUELT_TONCONNECT_PEER_DIR));
    // The script gets the address of the loopback bridge as its only argument. From then on the
    // test talks to it through lines of JSON on its input and output.
    dapp.start(QStringLiteral("node"), {QStringLiteral(QUELT_TONCONNECT_PEER_DIR "/dapp.mjs"), f.server.endpoint()});
    QList<QJsonObject> lines;
    QObject::connect(&dapp, &QProcess::readyReadStandardOutput, &dapp, [&] {
        // Takes only complete lines. The start of a line that is still being written stays in the
        // process's buffer until the rest arrives.
        while (dapp.canReadLine())
            lines.append(QJsonDocument::fromJson(dapp.readLine()).object());
    });
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty() || dapp.state() == QProcess::NotRunning; }, 60000))
        << dapp.readAllStandardError().toStdString();
    // The first line the script prints names its client id. It has to be known before the
    // connection can be stored, and the connection has to be stored before the bridge is started.
    const QString clientId = lines.takeFirst().value(QStringLiteral("clientId")).toString();
    ASSERT_EQ(clientId.size(), 64) << dapp.readAllStandardError().toStdString();

    const TonAppConnectionRemote connection = test::remoteConnection(clientId, f.walletSession);
    await(f.store.addConnection(connection));
    f.start();
    ASSERT_TRUE(f.bridge->isOpen());
    // Passes one command to the script: the wallet session to write to and the request to box.
    // Compact JSON contains no line break, so the newline marks the end of the command.
    const auto send = [&](const QJsonObject &request) {
        dapp.write(QJsonDocument(QJsonObject{{QStringLiteral("to"), f.walletSession.sessionId()},
                                             {QStringLiteral("request"), request}})
                       .toJson(QJsonDocument::Compact)
                   + '\n');
    };
    send(QJsonObject{{QStringLiteral("method"), QStringLiteral("sendTransaction")},
                     {QStringLiteral("id"), QStringLiteral("41")},
                     {QStringLiteral("params"), QJsonArray{compact(transaction(QStringLiteral("-239")))}}});
    // The wait is long because the request passes through a separate process before it reaches the
    // wallet.
    ASSERT_TRUE(waitUntil([&] { return f.service.waitingCount(connection) == 1; }, 60000));
    auto asked = std::get<TonConnectSendTransactionUiEvent>(f.events.back());
    // The payload has survived the other side's boxing and the string form inside params: the
    // address is the one that transaction() put in.
    EXPECT_EQ(asked.payload.messages.at(0).address, Address(rawAddress('b')));
    SignedMessage signedMessage;
    signedMessage.boc = "te6ccgEBAQEAAgAAAA==";
    asked.completer.complete(signedMessage);
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }, 60000));
    const QJsonObject answer = lines.takeFirst();
    // The script reports who sent the message and what it opened, so a match shows that it could
    // read the wallet's box.
    EXPECT_EQ(answer.value(QStringLiteral("from")).toString(), f.walletSession.sessionId());
    EXPECT_EQ(answer.value(QStringLiteral("message")).toObject(),
              QJsonDocument::fromJson(R"({"id":"41","result":"te6ccgEBAQEAAgAAAA==","runtimeType":"success"})").object());

    send(QJsonObject{{QStringLiteral("method"), QStringLiteral("disconnect")},
                     {QStringLiteral("id"), QStringLiteral("42")},
                     {QStringLiteral("params"), QJsonArray{}}});
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }, 60000));
    // As with the test's own dApp, the disconnect is answered by an event with the wallet's number
    // 2, not the request's 42.
    EXPECT_EQ(lines.takeFirst().value(QStringLiteral("message")).toObject(),
              QJsonDocument::fromJson(R"({"id":2,"payload":{},"event":"disconnect"})").object());
    EXPECT_TRUE(await(f.store.readConnections()).isEmpty());

    // The end of its input tells the script to finish. If it hasn't done so after 10 s it is
    // killed, so that no process outlives the test.
    dapp.closeWriteChannel();
    if (!dapp.waitForFinished(10000))
        dapp.kill();
}

} // namespace
} // namespace quelt::kestrom::tonconnect
