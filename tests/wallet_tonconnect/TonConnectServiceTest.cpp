// The request service's checks in their order, the user's answers, and the
// bound on requests waiting for the user.
#include "TonConnectFixtures.h"
#include "IEncryptedKeyValueStore.h"
#include "storage/TonConnectStorageService.h"

#include "Await.h"
#include "JsonContainer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using quelt::test::await;
using test::rawAddress;
using test::userFriendly;

// The key the fixture's wallet holds. The sign data cases set a key of 64 '2' digits against it to
// force a mismatch, so the two must stay different.
const QString kKey = QString(64, QLatin1Char('1'));

// Members are built in declaration order and destroyed in reverse, and each one takes what stands
// above it: the containers need the folder's path, the store needs the containers and the
// encrypted store, the service needs the store and the wallet. Moving a member up breaks this.
struct ServiceFixture {
    QTemporaryDir folder;
    MemoryKeyValueStore encrypted;
    json::JsonContainerStore containers{folder.path()};
    TonConnectStorageService store{containers, encrypted};
    test::FakeTonConnectWallet wallet;
    TonConnectService service{store, wallet};
    // The client id is the same in every fixture while the session is freshly generated, so tests
    // compare with this object and not with a literal.
    TonAppConnectionRemote connection = test::remoteConnection(QString(64, QLatin1Char('c')), SessionCrypto::generate());
    // Events in the order they were raised. A request event carries its completer, so a test
    // answers as the user by completing the copy kept here.
    std::vector<TonConnectUiEvent> events;

    ServiceFixture()
    {
        // The only account the wallet knows. The connection's requests are checked against this
        // address, and clearing the map is how a case makes the wallet go missing.
        wallet.keys[rawAddress('a')] = PublicKey(kKey);
        // An empty notification is skipped, so the size of the list counts real events only. The
        // lambda captures this, so a fixture must stay where it was built.
        service.uiEvents().subscribe(&service, [this](const auto &event) {
            if (event)
                events.push_back(*event);
        });
    }
    // Whole seconds of the fake wallet's own clock, which lets the time limit cases sit exactly on
    // the boundary whatever the real time is.
    qint64 now() const { return wallet.time.toSecsSinceEpoch(); }
};

// A payload that passes the checks as it stands: one message, the mainnet network, no sender named
// and no time limit. Each case then changes one thing, so a refusal can only come from that
// change.
TransactionPayload transaction(std::optional<TonNetwork> network = TonNetwork::mainnet)
{
    TransactionPayload payload;
    payload.messages.append(TransactionPayloadMessage{Address(rawAddress('b')), QStringLiteral("1000"), {}, {}});
    payload.network = network;
    return payload;
}

TEST(TonConnectServiceTest, TransactionChecksRunInOrderAndRefusalsAreAnswers)
{
    // Arrange runs on a fresh fixture and payload before the request is sent, and may change
    // either. When the answer is empty the event column is not read.
    struct Case {
        const char *what;
        std::function<void(ServiceFixture &, TransactionPayload &)> arrange;
        QString answer;           // the error message; empty when the user is asked
        QString event;            // the error event; empty for none
    };
    // A wrong sender is refused without an event, while the other refusals also raise an error
    // event. The sender is compared as an address and not as text, so the user-friendly form of
    // the same account passes. The time limit is inclusive: with the clock at 1000, a limit of 999
    // is refused and 1000 still reaches the user.
    const std::vector<Case> cases{
        {"another sender", [](auto &, auto &p) { p.from = Address(rawAddress('e')); },
         QStringLiteral("Wrong \"from\" parameter"), {}},
        {"the sender in another form", [](auto &, auto &p) { p.from = Address(userFriendly(rawAddress('a'))); }, {},
         {}},
        {"no network named", [](auto &, auto &p) { p.network.reset(); }, QStringLiteral("Wrong network"),
         QStringLiteral("invalidNetworkError")},
        {"another network", [](auto &, auto &p) { p.network = TonNetwork::testnet; }, QStringLiteral("Wrong network"),
         QStringLiteral("invalidNetworkError")},
        {"not a TON network", [](auto &f, auto &) { f.wallet.network->isTon = false; },
         QStringLiteral("Wrong network"), QStringLiteral("invalidNetworkError")},
        {"no network at all", [](auto &f, auto &) { f.wallet.network.reset(); }, QStringLiteral("Wrong network"),
         QStringLiteral("invalidNetworkError")},
        {"no such wallet", [](auto &f, auto &) { f.wallet.keys.clear(); }, QStringLiteral("Wallet not found"),
         QStringLiteral("accountNotFound: ") + rawAddress('a')},
        {"a second past its limit", [](auto &f, auto &p) { p.validUntil = f.now() - 1; },
         QStringLiteral("Request timed out"), QStringLiteral("operationTimeout")},
        {"its limit is this second", [](auto &f, auto &p) { p.validUntil = f.now(); }, {}, {}},
    };
    for (const Case &c : cases) {
        // A new fixture for each case, because cases clear the wallet's keys or network and the
        // events are counted from zero.
        ServiceFixture f;
        TransactionPayload payload = transaction();
        c.arrange(f, payload);
        // The task is kept and not awaited yet. A QCoro task starts running when called, so the
        // request event is already recorded here, while the answer may still depend on the user.
        auto answering = f.service.sendTransaction(f.connection, payload, QStringLiteral("7"));
        if (c.answer.isEmpty()) {
            ASSERT_EQ(f.events.size(), 1u) << c.what;
            auto *asked = std::get_if<TonConnectSendTransactionUiEvent>(&f.events[0]);
            ASSERT_NE(asked, nullptr) << c.what;
            EXPECT_EQ(asked->payload, payload);
            EXPECT_EQ(asked->connection, f.connection);
            // Completing with no value is the user's refusal. It has to come before the await,
            // which would otherwise wait for an answer nobody gives.
            asked->completer.complete(std::nullopt);
            const auto answer = await(std::move(answering));
            EXPECT_EQ(answer, SendTransactionResponse(SendTransactionResponseError{
                                  QStringLiteral("7"), TonConnectError{TonConnectErrorCode::userDeclined,
                                                                       QStringLiteral("User declined the transaction")}}))
                << c.what;
            continue;
        }
        const auto answer = await(std::move(answering));
        // A refused request comes back as a value under its own id and not as an exception. The
        // code is the same for each refusal; only the message tells them apart.
        EXPECT_EQ(answer, SendTransactionResponse(SendTransactionResponseError{
                              QStringLiteral("7"), TonConnectError{TonConnectErrorCode::badRequest, c.answer}}))
            << c.what;
        // Comparing the whole list also proves that the user was not asked, since a request event
        // would make it longer.
        if (c.event.isEmpty())
            EXPECT_TRUE(f.events.empty()) << c.what;
        else
            EXPECT_EQ(f.events, std::vector<TonConnectUiEvent>{TonConnectErrorUiEvent{c.event}}) << c.what;
    }
}

TEST(TonConnectServiceTest, ASignedTransactionIsAnsweredWithItsBagOfCells)
{
    ServiceFixture f;
    auto answering = f.service.sendTransaction(f.connection, transaction(), QStringLiteral("8"));
    ASSERT_EQ(f.events.size(), 1u);
    SignedMessage signedMessage;
    // Only this field is filled in; the expected answer is built from the request's id and this
    // text, which must come through unchanged.
    signedMessage.boc = "te6ccgEBAQEAAgAAAA==";
    std::get<TonConnectSendTransactionUiEvent>(f.events[0]).completer.complete(signedMessage);
    EXPECT_EQ(await(std::move(answering)), SendTransactionResponse(SendTransactionResponseSuccess{
                                               QStringLiteral("8"), QStringLiteral("te6ccgEBAQEAAgAAAA==")}));
}

TEST(TonConnectServiceTest, SignDataChecksKeyAndNetworkButNeitherSchemaNorTime)
{
    struct Case {
        const char *what;
        std::function<void(ServiceFixture &, SignDataPayload &)> arrange;
        QString answer;
        QString event;
    };
    // The network counts as right as long as it is a TON one, so the id -3 passes. A public key is
    // compared only if the payload names one: the id case names none and still reaches the user.
    const std::vector<Case> cases{
        {"not a TON network", [](auto &f, auto &) { f.wallet.network->isTon = false; },
         QStringLiteral("Wrong network"), QStringLiteral("invalidNetworkError")},
        {"another TON network id", [](auto &f, auto &) { f.wallet.network->networkId = -3; }, {}, {}},
        {"no such wallet", [](auto &f, auto &) { f.wallet.keys.clear(); }, QStringLiteral("Wallet not found"),
         QStringLiteral("accountNotFound: ") + rawAddress('a')},
        {"another key", [](auto &, auto &p) { p.publicKey = PublicKey(QString(64, QLatin1Char('2'))); },
         QStringLiteral("Invalid public key"), QStringLiteral("invalidPublicKeyError")},
        {"the wallet's own key", [](auto &, auto &p) { p.publicKey = PublicKey(kKey); }, {}, {}},
    };
    for (const Case &c : cases) {
        ServiceFixture f;
        // No public key is named to begin with; the key cases set one. The first field is 42 here
        // and 1 further down, and both are accepted.
        SignDataPayload payload{42, QStringLiteral("te6"), std::nullopt};
        c.arrange(f, payload);
        auto answering = f.service.signData(f.connection, payload, QStringLiteral("9"));
        if (c.answer.isEmpty()) {
            ASSERT_EQ(f.events.size(), 1u) << c.what;
            // The get throws if the event is of another kind, so this line also checks that a sign
            // data request was raised.
            std::get<TonConnectSignDataUiEvent>(f.events[0]).completer.complete(std::nullopt);
            EXPECT_EQ(await(std::move(answering)),
                      SignDataResponse(SignDataResponseError{
                          QStringLiteral("9"), TonConnectError{TonConnectErrorCode::userDeclined,
                                                               QStringLiteral("User declined the transaction")}}))
                << c.what;
            continue;
        }
        EXPECT_EQ(await(std::move(answering)),
                  SignDataResponse(SignDataResponseError{
                      QStringLiteral("9"), TonConnectError{TonConnectErrorCode::badRequest, c.answer}}))
            << c.what;
        // Unlike the transaction cases, each refusal in this table raises an event, so no empty
        // event has to be allowed for.
        EXPECT_EQ(f.events, std::vector<TonConnectUiEvent>{TonConnectErrorUiEvent{c.event}}) << c.what;
    }
    // A signature has no success answer here: the dApp is told so.
    ServiceFixture f;
    auto answering = f.service.signData(f.connection, SignDataPayload{1, QStringLiteral("c"), {}}, QStringLiteral("3"));
    // The user does agree here, which separates this answer from the declined one above; at()
    // throws if no event was raised.
    std::get<TonConnectSignDataUiEvent>(f.events.at(0)).completer.complete(SignDataResult{QStringLiteral("s"), 1});
    const auto answer = std::get<SignDataResponseError>(await(std::move(answering)));
    EXPECT_EQ(answer.error.code, TonConnectErrorCode::methodNotSupported);
}

TEST(TonConnectServiceTest, AConnectionHasAtMostTenRequestsWaitingForTheUser)
{
    ServiceFixture f;
    // The tasks are kept so the requests stay open. Requests and events are appended in the same
    // order, so waiting[i] belongs to events[i] for the first ten.
    std::vector<QCoro::Task<SendTransactionResponse>> waiting;
    for (int i = 0; i < TonConnectService::kMaxWaitingPerConnection; ++i)
        waiting.push_back(f.service.sendTransaction(f.connection, transaction(), QString::number(i)));
    EXPECT_EQ(f.service.waitingCount(f.connection), 10);
    // The eleventh request can be awaited at once because it is refused without asking the user.
    // If the bound failed, this await would have no one to complete it.
    const auto refused = std::get<SendTransactionResponseError>(
        await(f.service.sendTransaction(f.connection, transaction(), QStringLiteral("11"))));
    EXPECT_EQ(refused.error.code, TonConnectErrorCode::badRequest);
    EXPECT_EQ(refused.id, QStringLiteral("11"));
    // Signing data draws on the same bound: ten waiting transactions leave no place for it either.
    const auto refusedData = std::get<SignDataResponseError>(
        await(f.service.signData(f.connection, SignDataPayload{1, QStringLiteral("c"), {}}, QStringLiteral("12"))));
    EXPECT_EQ(refusedData.error.code, TonConnectErrorCode::badRequest);
    // The two refusals raised no event at all, not even an error event.
    EXPECT_EQ(f.events.size(), 10u);

    // Another session of the same dApp has its own bound.
    const auto other = test::remoteConnection(f.connection.clientId, SessionCrypto::generate());
    // Same client id but a new session, so the bound is counted per session and this request
    // becomes events[10].
    auto otherWaiting = f.service.sendTransaction(other, transaction(), QStringLiteral("o"));
    EXPECT_EQ(f.events.size(), 11u);

    // An answered request frees its place.
    std::get<TonConnectSendTransactionUiEvent>(f.events[0]).completer.complete(std::nullopt);
    (void)await(std::move(waiting[0]));
    // The place is free once the answered task has finished, so the count goes from 10 to 9 and
    // the next request is let in as events[11].
    EXPECT_EQ(f.service.waitingCount(f.connection), 9);
    auto again = f.service.sendTransaction(f.connection, transaction(), QStringLiteral("13"));
    EXPECT_EQ(f.events.size(), 12u);
    // Starts at 1 because the first request is already answered. The eleven left are nine of the
    // first ten, the other session's and the one that took the freed place.
    for (std::size_t i = 1; i < f.events.size(); ++i)
        std::get<TonConnectSendTransactionUiEvent>(f.events[i]).completer.complete(std::nullopt);
    // The first task was moved from and awaited above, so it must not be touched again.
    for (std::size_t i = 1; i < waiting.size(); ++i)
        (void)await(std::move(waiting[i]));
    (void)await(std::move(otherWaiting));
    (void)await(std::move(again));
    EXPECT_EQ(f.service.waitingCount(f.connection), 0);
}

TEST(TonConnectServiceTest, ARepositoryFailureReachesTheCallerAndDisconnectRemovesTheConnection)
{
    ServiceFixture f;
    // A failing lookup is no verdict on the request, so it leaves the service as an exception
    // where a refusal would be an answer.
    f.wallet.failLookups = true;
    EXPECT_THROW(await(f.service.sendTransaction(f.connection, transaction(), QStringLiteral("1"))),
                 std::runtime_error);
    EXPECT_THROW(await(f.service.signData(f.connection, SignDataPayload{}, QStringLiteral("1"))), std::runtime_error);

    await(f.store.addConnection(f.connection));
    // A second connection stays in the store, so the check below shows that disconnecting removes
    // the given one and leaves the rest.
    const auto other = test::remoteConnection(QString(64, QLatin1Char('d')), SessionCrypto::generate());
    await(f.store.addConnection(other));
    await(f.service.disconnect(f.connection));
    EXPECT_EQ(await(f.store.readConnections()), TonConnectStorageService::Connections{other});
    // Neither the two failed lookups nor the disconnect told the user anything.
    EXPECT_TRUE(f.events.empty());
}

} // namespace
} // namespace quelt::kestrom::tonconnect
