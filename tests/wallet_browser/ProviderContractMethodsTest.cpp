// The provider's chain reads, contract subscriptions, local runs, ABI and
// cell utilities and key methods, on real site permissions and approvals,
// the program's own wallet core, and a wallet layer that answers chain and
// key questions from fields and records what it was asked.
#include "FakeInpageWallet.h"
#include "ProviderPeer.h"

#include <browser/BrowserApprovalsService.h>
#include <browser/InpageProvider.h>
#include <browser/PageRecords.h>
#include <browser/SitePermissions.h>

#include "Await.h"
#include "TestAccounts.h"

#include <AbiHelpers.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <JsonContainer.h>
#include <KestromCore.h>
#include <abi/TonWallet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::test {
namespace {

using walletcore::Json;

QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }
// Pads with the hex digit a, so key(1) is sixty-three a's and a 1. It has the length and alphabet
// of a public key and cannot be mixed up with the zero-padded addresses.
QString key(int n) { return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('a')); }

// Address and key carry the same number. The fixture grants account 1, which makes key(1) the
// permitted signer and key(2) a foreign one throughout these tests.
Permissions boundTo(int account)
{
    return Permissions{true, AccountInteraction{walletcore::Address(rawAddress(account)),
                                                walletcore::PublicKey(key(account)), WalletContractType::everWallet}};
}

// Text that does not parse gives an empty object and no error, so the JSON written in a test must
// be well formed, or the call is tested with {} instead.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// The three fields tell three situations apart: not done while the call still waits, for example
// on a sheet; done with an empty error on success; done with the page's error text on failure.
struct Outcome {
    bool done = false;
    QJsonValue value;
    QString error;
};

// Runs a call without waiting for it and hands back a record that fills in later. The record is
// shared because a call parked on a sheet outlives this function: the test holds one reference and
// the coroutine the other.
std::shared_ptr<Outcome> start(QCoro::Task<QJsonValue> task)
{
    auto outcome = std::make_shared<Outcome>();
    // The lambda captures nothing and takes all it needs as parameters. Captures would belong to
    // the temporary lambda and be gone once the coroutine resumes, while parameters live in its
    // frame.
    [](QCoro::Task<QJsonValue> running, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        try {
            into->value = co_await std::move(running);
        } catch (...) {
            into->error = pageErrorText(std::current_exception());
        }
        // Set last, after the value or the error is stored, so a test that sees done can read the
        // result.
        into->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// The end of a call that waits on the core's worker.
QCoro::Task<Outcome> settle(QCoro::Task<QJsonValue> running)
{
    // The outcome lives in this coroutine and is returned by value, so it exists only once the
    // task has been awaited. Use start() instead when a test has to look at a call that is still
    // pending.
    Outcome outcome;
    try {
        outcome.value = co_await std::move(running);
    } catch (...) {
        outcome.error = pageErrorText(std::current_exception());
    }
    outcome.done = true;
    co_return outcome;
}

// A transaction as the core reports one, with a bag of cells and no exit
// codes.
walletcore::Transaction sampleTransaction(const QString &lt)
{
    walletcore::Transaction tx;
    // The hash is built from the logical time, so "20" gives "ab20", and the incoming message
    // below gets "in-20". Each sample can thus be recognised by either.
    tx.id = {{}, lt, QStringLiteral("ab%1").arg(lt)};
    tx.createdAt.value = QDateTime::fromSecsSinceEpoch(1700000100);
    tx.origStatus = walletcore::AccountStatus::active;
    tx.endStatus = walletcore::AccountStatus::active;
    tx.totalFees = walletcore::BigInt(12345);
    tx.inMessage.hash = QStringLiteral("in-") + lt;
    tx.inMessage.dst = walletcore::Address(rawAddress(7));
    tx.inMessage.value = walletcore::BigInt(1000);
    // Filled in so that its absence from the page's form means something: the page must not
    // receive this field.
    tx.boc = QStringLiteral("te6-bag");
    return tx;
}

// A deployed account whose state the core reads from its bag of cells.
walletcore::FullContractState deployedWallet(IKestromCore &core)
{
    // A fixed key makes the account, and with it the cached state the tests send, the same on
    // every run.
    walletcore::abi::PublicKeyBytes publicKey{};
    publicKey.fill(0x21);
    const auto kind = walletcore::abi::TonWallet::Kind::V3R2;
    const std::string boc = kestrom::test::activeAccountBoc(
        walletcore::abi::TonWallet::code(kind),
        walletcore::abi::TonWallet::data(kind, publicKey, walletcore::abi::TonWallet::defaultWalletId(kind, 0)));
    // The state comes from the core's own reading of the bag of cells, so its fields and its cells
    // agree. The tests then change single fields of a copy.
    auto state = helpers::parseFullAccountBoc(core, boc);
    // The fatal gtest macros return without a value and do not compile in a function that returns
    // one.
    EXPECT_TRUE(state);
    return *state;
}

// Approvals, permissions and the wallet layer are shared by two providers that differ only in
// their tab id, so whatever keeps tabs apart must come from that id. The members are built in the
// order they stand, and the providers need all those above them.
class ProviderContractMethodsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    KestromCore core;
    FakeInpageWallet wallet;
    InpageProvider provider{{approvals, permissions, wallet}, QStringLiteral("tab-1")};
    InpageProvider otherTab{{approvals, permissions, wallet}, QStringLiteral("tab-2")};
    const QUrl page{QStringLiteral("https://a.ever/app")};
    const QString origin = QStringLiteral("https://a.ever");
    // Holds copies of the requests. Completing a copy's completer still ends the waiting call,
    // which is how the tests answer a sheet.
    std::vector<ApprovalRequest> heard;

    void SetUp() override
    {
        wallet.coreInUse = &core;
        await(store.init());
        await(store.setPermissions(origin, boundTo(1)));
        // The listener only records. No sheet is answered by itself, so a call that asks for
        // approval stays pending until the test completes or refuses the request.
        approvals.listen([this](ApprovalRequest &request) { heard.push_back(request); });
    }

    // For calls that must end before control comes back: nothing runs an event loop here, so a
    // call that waits on a sheet or on the core's worker fails the done check. Use start() or
    // settle() for those.
    Outcome finished(InpageProvider &tab, const char *method, const QJsonValue &params = QJsonValue())
    {
        auto outcome = start(tab.call(QString::fromLatin1(method), params, page));
        EXPECT_TRUE(outcome->done) << method;
        return *outcome;
    }
    Outcome finished(const char *method, const QJsonValue &params = QJsonValue())
    {
        return finished(provider, method, params);
    }
    // Fails the test on any page error, then returns the value as an object. A null value turns
    // into {}, so tests that care about null go through finished().
    QJsonObject answer(const char *method, const QJsonValue &params = QJsonValue())
    {
        const Outcome outcome = finished(method, params);
        EXPECT_EQ(outcome.error, QString()) << method;
        return outcome.value.toObject();
    }
};

TEST_F(ProviderContractMethodsTest, ATabFollowsAContractOnceAndOtherTabsKeepTheirOwn)
{
    // The subscriptions object is empty, and the answer has both flags true: a flag the page
    // leaves out counts as wanted.
    const QJsonObject params{{"address", rawAddress(5)}, {"subscriptions", QJsonObject{}}};
    EXPECT_EQ(answer("subscribe", params), object(R"({"state": true, "transactions": true})"));
    // Asked again with other flags: the page is told the flags it asked for,
    // the wallet still follows the contract once for this tab.
    const QJsonObject onlyState{{"address", rawAddress(5)}, {"subscriptions", QJsonObject{{"transactions", false}}}};
    EXPECT_EQ(answer("subscribe", onlyState), object(R"({"state": true, "transactions": false})"));
    // The counter rises only when the wallet layer is asked to follow something, so it tells a
    // repeated request from a new subscription.
    EXPECT_EQ(wallet.subscribeCalls, 1);

    EXPECT_EQ(finished(otherTab, "subscribe", params).error, QString());
    ASSERT_EQ(wallet.subscribeCalls, 2);
    EXPECT_EQ(wallet.items.back().tabId, QStringLiteral("tab-2"));
    EXPECT_EQ(wallet.items.back().origin, origin);

    EXPECT_EQ(finished("unsubscribeAll").value, QJsonValue(QJsonValue::Null));
    // Both tabs follow the same contract for the same origin; only the first tab's entry may go.
    ASSERT_EQ(wallet.items.size(), 1u);
    EXPECT_EQ(wallet.items.front().tabId, QStringLiteral("tab-2"));

    EXPECT_EQ(finished(otherTab, "unsubscribe", QJsonObject{{"address", rawAddress(5)}}).error, QString());
    EXPECT_TRUE(wallet.items.empty());
    // Text that is no address reaches no one.
    EXPECT_EQ(finished("subscribe", QJsonObject{{"address", "nowhere"}}).error,
              QStringLiteral("Invalid params: \"address\" is not an address"));
    // Still the two earlier calls: the address is checked before the wallet layer is asked.
    EXPECT_EQ(wallet.subscribeCalls, 2);
}

TEST_F(ProviderContractMethodsTest, RowLimitsAreCutToFiftyAndNonsenseLimitsFail)
{
    struct Case {
        const char *name;
        QJsonValue limit;
        std::optional<std::uint32_t> asked; // none: the call fails
    };
    // A whole number from 1 upwards is taken and cut to 50, so 10 stays 10 and a billion becomes
    // 50. Absent and null both mean 50. Zero, a negative, a fraction and a number written as text
    // are refused, not corrected.
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), 50},
        {"null", QJsonValue(QJsonValue::Null), 50},
        {"ten", 10, 10},
        {"fifty", 50, 50},
        {"a billion", 1e9, 50},
        {"one", 1, 1},
        {"zero", 0, std::nullopt},
        {"negative", -1, std::nullopt},
        {"fractional", 2.5, std::nullopt},
        {"text", QStringLiteral("10"), std::nullopt},
    };
    for (const Case &c : cases) {
        for (const char *method : {"getTransactions", "getAccountsByCodeHash"}) {
            SCOPED_TRACE(std::string(c.name) + " " + method);
            // Emptied on each pass, so the one entry found below belongs to this call.
            wallet.limits.clear();
            // One object serves both methods: it carries the address for the one and the code hash
            // for the other.
            QJsonObject params{{"address", rawAddress(5)}, {"codeHash", "00"}};
            // The key is left out for the absent row, which keeps that case different from an
            // explicit null.
            if (!c.limit.isUndefined())
                params.insert("limit", c.limit);
            const Outcome outcome = finished(method, params);
            if (c.asked) {
                EXPECT_EQ(outcome.error, QString());
                ASSERT_EQ(wallet.limits.size(), 1u);
                EXPECT_EQ(wallet.limits.front(), *c.asked);
            } else {
                // Only the start of the message is fixed, so the test holds for whatever reason
                // follows the field's name.
                EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Invalid params: \"limit\""))) << outcome.error.toStdString();
                // A refused limit must not have reached the wallet layer.
                EXPECT_TRUE(wallet.limits.empty());
            }
        }
    }
}

TEST_F(ProviderContractMethodsTest, TransactionsReachThePageInItsFormWithoutTheirBagOfCells)
{
    wallet.transactionList.transactions = {sampleTransaction("20"), sampleTransaction("10")};
    wallet.transactionList.continuation = walletcore::TransactionId{{}, QStringLiteral("9"), QStringLiteral("cd")};
    wallet.transactionList.info = walletcore::TransactionsBatchInfo{
        {}, QStringLiteral("10"), QStringLiteral("20"), walletcore::TransactionsBatchType::oldTransactions};
    const QJsonObject list = answer("getTransactions", QJsonObject{{"address", rawAddress(5)},
                                                                   {"continuation", QJsonObject{{"lt", "21"}, {"hash", "ef"}}}});
    // The record ends in 21, the logical time of the continuation the page sent, which shows that
    // the page's position was passed on.
    EXPECT_EQ(wallet.reads.last(), QStringLiteral("transactions:%1:21").arg(rawAddress(5)));
    const QJsonArray transactions = list.value("transactions").toArray();
    ASSERT_EQ(transactions.size(), 2);
    const QJsonObject first = transactions.first().toObject();
    // The objects are compared whole, so a leftover bag of cells, or a null field dropped instead
    // of sent, fails the test. Amounts and logical times are strings, and createdAt is in seconds.
    EXPECT_EQ(first, object(R"({"id": {"lt": "20", "hash": "ab20"}, "prevTransactionId": null, "createdAt": 1700000100,
        "aborted": false, "exitCode": null, "resultCode": null, "origStatus": "active", "endStatus": "active",
        "totalFees": "12345", "inMessage": {"hash": "in-20", "src": null,
        "dst": "0:0000000000000000000000000000000000000000000000000000000000000007", "value": "1000", "bounce": false,
        "bounced": false, "body": null, "bodyHash": null}, "outMessages": []})"));
    EXPECT_EQ(list.value("continuation").toObject(), object(R"({"lt": "9", "hash": "cd"})"));
    // The batch type is told as "old", the page's word for oldTransactions.
    EXPECT_EQ(list.value("info").toObject(), object(R"({"minLt": "10", "maxLt": "20", "batchType": "old"})"));

    // The fake answers both lookups below from this one field.
    wallet.foundTransaction = sampleTransaction("30");
    EXPECT_EQ(answer("getTransaction", QJsonObject{{"hash", "ab30"}}).value("transaction").toObject().value("id"),
              QJsonValue(object(R"({"lt": "30", "hash": "ab30"})")));
    const QJsonObject found = answer("findTransaction", QJsonObject{{"inMessageHash", "in-30"}});
    EXPECT_EQ(found.value("transaction").toObject().value("id"), QJsonValue(object(R"({"lt": "30", "hash": "ab30"})")))
        << QJsonDocument(found).toJson().toStdString();
    EXPECT_EQ(wallet.reads.last(), QStringLiteral("dst:in-30"));
    // Without a message hash, whether left out or null, the search fails as not found. The last
    // recorded read stays the earlier one, so the wallet layer is not asked.
    for (const QJsonObject &params : {QJsonObject{}, QJsonObject{{"inMessageHash", QJsonValue::Null}}})
        EXPECT_EQ(finished("findTransaction", params).error, QStringLiteral("Transaction not found"));
    EXPECT_EQ(wallet.reads.last(), QStringLiteral("dst:in-30"));

    wallet.foundTransaction.reset();
    // A hash that matches nothing is an answer with a null transaction and not an error, unlike
    // the search without a hash above.
    EXPECT_EQ(answer("getTransaction", QJsonObject{{"hash", "none"}}), object(R"({"transaction": null})"));
}

TEST_F(ProviderContractMethodsTest, LocalRunsUseTheCachedStateAsGivenAndTellMissingAndUndeployedAccountsApart)
{
    const walletcore::FullContractState deployed = deployedWallet(core);
    // Both variants keep the bag of cells of the deployed account and differ from it in one field.
    // Either change alone must make the account count as not deployed.
    walletcore::FullContractState undeployed = deployed;
    undeployed.isDeployed = false;
    walletcore::FullContractState neverRun = deployed;
    neverRun.lastTransactionId.reset();
    const QJsonObject getter{{"abi", R"({"ABI version": 2, "functions": [], "events": [], "data": []})"},
                             {"getter", "seqno"},
                             {"params", QJsonObject{}}};
    const QJsonObject call{{"abi", R"({"ABI version": 2, "functions": [], "events": [], "data": []})"},
                           {"method", "seqno"},
                           {"params", QJsonObject{}}};
    // The two methods word the same failure differently, and the page sees the wording, so each
    // row keeps both texts.
    struct Case {
        const char *name;
        std::optional<walletcore::FullContractState> cached;
        const char *runLocal;
        const char *runGetter;
    };
    // The wallet layer has no state for this address. Had the cached state been ignored, the error
    // would say not found and not that the account is not deployed.
    const QString missing = rawAddress(9);
    const Case cases[] = {
        {"not deployed", undeployed, "Account is not deployed", "Account not deployed"},
        {"no transaction yet", neverRun, "Account is not deployed", "Account not deployed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wallet.reads.clear();
        // The state goes through the page's form, as it would when a page hands back what it was
        // given earlier.
        const QJsonValue state = page::toPage(page::fullContractState(*c.cached));
        EXPECT_EQ(finished("runLocal", QJsonObject{{"address", missing}, {"cachedState", state}, {"functionCall", call}}).error,
                  QString::fromLatin1(c.runLocal));
        EXPECT_EQ(finished("runGetter", QJsonObject{{"address", missing}, {"cachedState", state}, {"getterCall", getter}}).error,
                  QString::fromLatin1(c.runGetter));
        // No read was recorded, so the verdict came from the cached state alone.
        EXPECT_TRUE(wallet.reads.isEmpty());
    }

    // No state on the network either.
    EXPECT_EQ(finished("runLocal", QJsonObject{{"address", missing}, {"functionCall", call}}).error,
              QStringLiteral("Account with address %1 not found").arg(missing));
    EXPECT_EQ(finished("runGetter", QJsonObject{{"address", missing}, {"getterCall", getter}}).error,
              QStringLiteral("Account not found: [%1]").arg(missing));

    // A deployed cached state runs as given, the network unasked.
    wallet.reads.clear();
    // The run itself happens on the core's worker, so the call is awaited and not expected to be
    // finished at once. The text given as signature id must not make a getter fail.
    const Outcome outcome = await(settle(provider.call(
        QStringLiteral("runGetter"),
        QJsonObject{{"address", missing},
                    {"cachedState", page::toPage(page::fullContractState(deployed))},
                    {"getterCall", getter},
                    {"withSignatureId", QStringLiteral("any text")}},
        page)));
    EXPECT_EQ(outcome.error, QString());
    // The wallet's data is freshly made, so its seqno is 0. The ABI declares no functions, and the
    // output is therefore named value0 and given as a string.
    EXPECT_EQ(outcome.value.toObject(), object(R"({"output": {"value0": "0"}, "code": 0})"));
    EXPECT_TRUE(wallet.reads.isEmpty());
}

TEST_F(ProviderContractMethodsTest, ExecuteLocalRefusesUnknownMessageKindsAndAFakeSignatureRaisesNoSheet)
{
    // The kind is matched exactly, so a capital letter is enough to be refused. The params hold no
    // payload, yet the error names the type.
    for (const char *type : {"tick", "", "External"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(finished("executeLocal", QJsonObject{{"address", rawAddress(5)},
                                                      {"messageHeader", QJsonObject{{"type", type}}}})
                      .error,
                  QStringLiteral("Unknown message type"));
    }
    // A signed external call without the signature check: the page's key
    // is still checked, and no sheet opens.
    const QJsonObject function{{"abi", R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
        "functions": [{"name": "touch", "inputs": [], "outputs": []}], "data": [], "events": [], "fields": []})"},
                               {"method", "touch"},
                               {"params", QJsonObject{}}};
    // Asks with key(2) while the site was granted key(1). Switching off the signature check must
    // not switch off this one.
    const QJsonObject otherKey{{"address", rawAddress(5)},
                               {"payload", function},
                               {"messageHeader", QJsonObject{{"type", "external"}, {"publicKey", key(2)}}},
                               {"executorParams", QJsonObject{{"disableSignatureCheck", true}}}};
    EXPECT_EQ(finished("executeLocal", otherKey).error, QStringLiteral("Specified signer is not permitted"));
    QJsonObject granted = otherKey;
    // Replaces the whole header, so the type has to be given again next to the permitted key.
    granted["messageHeader"] = QJsonObject{{"type", "external"}, {"publicKey", key(1)}};
    // Whether the run succeeds is left open; what counts is that it ends without a sheet and
    // without a key being used.
    const Outcome outcome = await(settle(provider.call(QStringLiteral("executeLocal"), granted, page)));
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(wallet.keyCalls.isEmpty());
}

TEST_F(ProviderContractMethodsTest, KeyMethodsAskThroughTheRightSheetAndSignForTheNetworkInUse)
{
    // With true as the signature id, the network's own id is used, which is 1000 in this wallet
    // layer; a number, as in the second request, takes its place.
    const QJsonObject raw{{"publicKey", key(1)}, {"data", "aGVsbG8="}, {"withSignatureId", true}};
    auto signing = start(provider.call(QStringLiteral("signDataRaw"), raw, page));
    ASSERT_EQ(heard.size(), 1u);
    // Points into the list of heard requests, so it is dead after the list is cleared and must be
    // fetched again for the next sheet.
    auto *request = std::get_if<ApprovalRequestSignData>(&heard.front());
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->raw);
    EXPECT_EQ(request->signatureId, 1000);
    // The kind's name depends only on the type of the request: a default one with no data gives
    // the same.
    EXPECT_EQ(kindName(heard.front()), kindName(ApprovalRequest(ApprovalRequestSignData{})));
    // The data itself is never printed.
    EXPECT_FALSE(describe(heard.front()).contains(QStringLiteral("aGVsbG8=")));
    // Completing the request resumes the waiting call on the spot, so its result can be checked in
    // the next line.
    request->completer.complete(walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")});
    ASSERT_TRUE(signing->done);
    EXPECT_EQ(signing->value.toObject(),
              object(R"({"signature": "sig", "signatureHex": "hex", "signatureParts": {"high": "0xhigh", "low": "0xlow"}})"));
    // The record holds method, key and signature id, which shows that the id on the sheet is the
    // one used for signing.
    EXPECT_EQ(wallet.keyCalls, QStringList{QStringLiteral("signDataRaw:%1:1000").arg(key(1))});

    // A page-given id is used as given, and shown on the sheet.
    heard.clear();
    QJsonObject numbered = raw;
    numbered["withSignatureId"] = 7;
    auto hashed = start(provider.call(QStringLiteral("signData"), numbered, page));
    ASSERT_EQ(heard.size(), 1u);
    request = std::get_if<ApprovalRequestSignData>(&heard.front());
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->raw);
    // The id went through unchanged, and the raw flag above is what separates signData from
    // signDataRaw on the same kind of sheet.
    EXPECT_EQ(request->signatureId, 7);
    request->completer.complete(walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")});
    ASSERT_TRUE(hashed->done);
    EXPECT_EQ(hashed->value.toObject().value("dataHash").toString(), QStringLiteral("hash"));
    EXPECT_EQ(wallet.keyCalls.last(), QStringLiteral("signData:%1:7").arg(key(1)));

    // Decrypting data addressed to another key fails before any sheet.
    heard.clear();
    const QJsonObject foreign{{"encryptedData", QJsonObject{{"algorithm", "ChaCha20Poly1305"},
                                                            {"sourcePublicKey", key(3)},
                                                            {"recipientPublicKey", key(2)},
                                                            {"data", "ZGF0YQ=="},
                                                            {"nonce", "bm9uY2U="}}}};
    // The recipient is key(2), and the site may only use key(1).
    EXPECT_EQ(finished("decryptData", foreign).error, QStringLiteral("Specified signer is not permitted"));
    EXPECT_TRUE(heard.empty());

    // An unknown algorithm is told after the password.
    const QJsonObject unknown{{"publicKey", key(1)},
                              {"recipientPublicKeys", QJsonArray{key(2)}},
                              {"algorithm", "Rot13"},
                              {"data", "ZGF0YQ=="}};
    auto encrypting = start(provider.call(QStringLiteral("encryptData"), unknown, page));
    ASSERT_EQ(heard.size(), 1u);
    // Still waiting although the algorithm is unknown: the sheet comes first, and the name is
    // judged only once a password was given.
    ASSERT_FALSE(encrypting->done);
    // Throws if the request is of another kind, so this also checks that the encrypt sheet was
    // raised.
    std::get<ApprovalRequestEncryptData>(heard.front())
        .completer.complete(walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")});
    ASSERT_TRUE(encrypting->done);
    EXPECT_EQ(encrypting->error, QStringLiteral("Unsupported algorithm"));

    // Refused sheets refuse the call.
    heard.clear();
    auto refused = start(provider.call(QStringLiteral("signData"), raw, page));
    ASSERT_EQ(heard.size(), 1u);
    refuse(heard.front());
    EXPECT_EQ(refused->error, QStringLiteral("No password"));

    // The check needs no key of the page and opens nothing.
    heard.clear();
    // Takes the account away from the site and leaves only the basic permission. This has to come
    // last, because the calls above need the granted key.
    await(store.setPermissions(origin, Permissions{true, std::nullopt}));
    const QJsonObject verify{{"publicKey", key(1)}, {"dataHash", "00"}, {"signature", "AA=="}};
    EXPECT_EQ(answer("verifySignature", verify), object(R"({"isValid": false})"));
    EXPECT_TRUE(heard.empty());
}

TEST_F(ProviderContractMethodsTest, UtilitiesAnswerFromTheCoreAndFailCleanlyOnPageGarbage)
{
    walletcore::CellBuilder builder;
    builder.storeUint(0xdeadbeef, 32);
    const std::string boc = walletcore::Boc::toBase64(builder.build());
    const QJsonObject hash = answer("getBocHash", QJsonObject{{"boc", QString::fromStdString(boc)}});
    EXPECT_EQ(hash.value("hash").toString().toStdString(), core.getBocHash(boc));

    const QJsonObject packed = answer(
        "packIntoCell", object(R"({"structure": [{"name": "a", "type": "uint32"}, {"name": "b", "type": "bool"}],
                                  "data": {"a": 7, "b": true}})"));
    // The helper parses objects only, so the list is wrapped under "s" and taken out again.
    const QJsonObject unpacked = answer(
        "unpackFromCell", QJsonObject{{"structure", object(R"({"s": [{"name": "a", "type": "uint32"}, {"name": "b", "type": "bool"}]})")
                                                        .value("s")},
                                      {"boc", packed.value("boc")},
                                      {"allowPartial", false}});
    // The number 7 went in and comes back as the string "7", while the boolean stays a boolean.
    EXPECT_EQ(unpacked, object(R"({"data": {"a": "7", "b": true}})"));

    // decodeInput of a body no function matches is null, not a failure.
    const Outcome none = finished("decodeInput", QJsonObject{{"body", QString::fromStdString(boc)},
                                                            {"abi", R"({"ABI version": 2, "version": "2.2", "header": [],
        "functions": [{"name": "f", "inputs": [], "outputs": []}], "data": [], "events": []})"},
                                                            {"method", "f"},
                                                            {"internal", true}});
    // The raw outcome is used here because answer() would turn the null into an empty object and
    // hide the difference.
    EXPECT_EQ(none.error, QString());
    EXPECT_TRUE(none.value.isNull());

    struct Bad {
        const char *method;
        const char *params;
    };
    // Each row breaks a call in its own way: a wrong type, a missing field, text that does not
    // decode, or a value out of place. The exact message is not fixed, only that there is one.
    const Bad bad[] = {
        {"getBocHash", R"({"boc": "not a bag of cells"})"},
        {"getBocHash", R"({"boc": 42})"},
        {"getBocHash", R"({})"},
        {"packIntoCell", R"({"structure": "uint32", "data": {}})"},
        {"packIntoCell", R"({"structure": [{"name": 1}], "data": {}})"},
        {"packIntoCell", R"({"structure": [{"name": "a", "type": "uint32"}], "data": {"a": "many"}})"},
        {"unpackFromCell", R"({"structure": [], "boc": "AAAA", "allowPartial": "yes"})"},
        {"codeToTvc", R"({"code": "te6"})"},
        {"splitTvc", R"({"tvc": ""})"},
        {"getExpectedAddress", R"({"tvc": "x", "abi": "{", "workchain": 0.5, "initParams": {}})"},
        {"decodeTransaction", R"({"transaction": {"id": 1}, "abi": "{}", "method": "f"})"},
        {"decodeEvent", R"({"body": "AAAA", "abi": "{}", "event": {"name": "x"}})"},
        {"encodeInternalInput", R"({"abi": "{}", "method": "f", "params": []})"},
        {"extractPublicKey", R"({"boc": "AAAA"})"},
        {"runLocal", R"({"address": "0:00", "cachedState": {"boc": 1}, "functionCall": {}})"},
        {"computeStorageFee", R"({"state": null})"},
        {"subscribe", R"({"address": [], "subscriptions": {}})"},
        {"subscribe", R"({"address": "0:0000000000000000000000000000000000000000000000000000000000000005", "subscriptions": {"state": "yes"}})"},
        {"decryptData", R"({"encryptedData": "text"})"},
        {"signData", R"({"publicKey": "aa", "data": 5, "withSignatureId": {"id": 1}})"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(std::string(b.method) + " " + b.params);
        // The helper also demands that the call has ended, so the rows for signData and
        // decryptData must fail before a sheet opens, or they would be left waiting.
        const Outcome outcome = finished(b.method, object(b.params));
        EXPECT_FALSE(outcome.error.isEmpty());
    }
}

// @ton/core recomputes the hashes the cell tools gave the page.
TEST_F(ProviderContractMethodsTest, CellToolHashesAgreeWithAnIndependentCellLibrary)
{
    walletcore::CellBuilder codeBuilder;
    // The code cell refers to a child, so its hash depends on a second cell and not just on its
    // own 40 bits.
    codeBuilder.storeUint(0xff00f4a4, 32).storeUint(0x13, 8);
    walletcore::CellBuilder child;
    child.storeUint(42, 16);
    codeBuilder.storeRef(child.build());
    const QString code = QString::fromStdString(walletcore::Boc::toBase64(codeBuilder.build()));
    walletcore::CellBuilder dataBuilder;
    // Makes 65 bits, which is no whole number of bytes, so the padding of the last byte enters
    // into the hash.
    dataBuilder.storeUint(7, 64).storeBit(true);
    const QString data = QString::fromStdString(walletcore::Boc::toBase64(dataBuilder.build()));

    Json cells = Json::array();
    for (const QString &boc : {code, data}) {
        const QJsonObject hash = answer("getBocHash", QJsonObject{{"boc", boc}});
        // Each entry pairs the cells with the hash the page was told, and the peer judges the
        // pair.
        cells.push_back({{"boc", boc.toStdString()}, {"hash", hash.value("hash").toString().toStdString()}});
    }
    // The value of a is the largest uint64. It is passed as text because a JSON number held as a
    // double cannot carry all its digits.
    const QJsonObject packed = answer(
        "packIntoCell", object(R"({"abiVersion": "2.2", "structure": [{"name": "a", "type": "uint64"},
            {"name": "t", "type": "tuple", "components": [{"name": "b", "type": "bool"}, {"name": "s", "type": "string"}]},
            {"name": "who", "type": "address"}],
            "data": {"a": "18446744073709551615", "t": {"b": true, "s": "a long enough text to need more than one cell? not yet"},
                     "who": "0:0000000000000000000000000000000000000000000000000000000000000007"}})"));
    cells.push_back({{"boc", packed.value("boc").toString().toStdString()},
                     {"hash", packed.value("hash").toString().toStdString()}});

    Json stateInits = Json::array();
    // With code alone the state has no data, which the peer is told by a null.
    const QJsonObject codeOnly = answer("codeToTvc", QJsonObject{{"code", code}});
    stateInits.push_back({{"tvc", codeOnly.value("tvc").toString().toStdString()},
                          {"hash", codeOnly.value("hash").toString().toStdString()},
                          {"code", code.toStdString()},
                          {"data", nullptr}});
    const QJsonObject merged = answer("mergeTvc", QJsonObject{{"code", code}, {"data", data}});
    stateInits.push_back({{"tvc", merged.value("tvc").toString().toStdString()},
                          {"hash", merged.value("hash").toString().toStdString()},
                          {"code", code.toStdString()},
                          {"data", data.toStdString()}});
    // Splitting must give back the very base64 texts that were merged, not merely equal cells.
    EXPECT_EQ(answer("splitTvc", QJsonObject{{"tvc", merged.value("tvc")}}),
              (QJsonObject{{"data", data}, {"code", code}}));

    const Json results = runPeer(QStringLiteral(QUELT_WALLETCORE_ABI_PEER "/check-provider.js"),
                                 Json{{"cells", cells}, {"stateInits", stateInits}});
    // The lines below look up fields by name and would throw on anything but an object.
    ASSERT_TRUE(results.is_object());
    // One verdict per entry, in the order sent: code, data and the packed structure. The list is
    // compared whole, so a missing verdict fails as well as a false one.
    EXPECT_EQ(results.at("cells"), Json::array({true, true, true}));
    EXPECT_EQ(results.at("stateInits"), Json::array({true, true}));
}

} // namespace
} // namespace quelt::test
