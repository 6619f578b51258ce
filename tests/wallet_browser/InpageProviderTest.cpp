// The in-page provider on its own services: real site permissions on a
// temporary JSON store, the real approvals service with listeners played by
// the tests, and a wallet layer that answers from fields.
#include "FakeInpageWallet.h"

#include <browser/BrowserApprovalsService.h>
#include <browser/InpageProvider.h>
#include <browser/SitePermissions.h>

#include "Await.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::test {
namespace {

// Pads the number in hex to 64 digits behind workchain 0, so rawAddress(1) is "0:", 63 zeros and a
// 1, while rawAddress(10) ends in "a".
QString rawAddress(int n) { return QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')); }
// The filler here is the letter a, not zero, so key(1) is 63 times "a" and then "1". As the filler
// is itself a hex digit, key(10) and key(170) give the same text; small numbers below 10 stay
// distinct.
QString key(int n) { return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('a')); }

// basicOnly(false) is a stored grant whose basic access was refused. That is a different state
// from having no grant at all, and the checks answer the two with different texts.
Permissions basicOnly(bool basic = true) { return Permissions{basic, std::nullopt}; }
// Address and key are built from the same number, so a test can hit or miss either one by choosing
// its number: boundTo(1) matches rawAddress(1) and key(1), and refuses rawAddress(2) and key(2).
Permissions boundTo(int account, std::optional<bool> basic = true)
{
    return Permissions{basic, AccountInteraction{walletcore::Address(rawAddress(account)),
                                                 walletcore::PublicKey(key(account)),
                                                 WalletContractType::everWallet}};
}

// Malformed text, or a top-level array, becomes an empty object without any error, so a typo in a
// test's JSON shows up as a missing parameter or a failed comparison.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// The end of one provider call, read without waiting.
struct Outcome {
    // Set last, after the value or the error is in place. While it is false the other two fields
    // mean nothing; once it is true, an empty error means the call succeeded.
    bool done = false;
    QJsonValue value;
    QString error;
};

// Runs a provider call without blocking the test. QCoro tasks start at once and run until they
// really suspend, so a call that waits for nobody is already done when this returns. One that
// waits for an approval stays open and fills the same Outcome when it is resumed.
std::shared_ptr<Outcome> start(QCoro::Task<QJsonValue> task)
{
    auto outcome = std::make_shared<Outcome>();
    // Task and outcome come in as parameters, not as captures. The lambda object dies at the end
    // of this statement, while parameters are kept in the coroutine frame and live as long as the
    // call does.
    [](QCoro::Task<QJsonValue> running, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        try {
            into->value = co_await std::move(running);
        } catch (...) {
            // The provider's exceptions are compared as the text a page would be given, so the
            // tests need not know the exception types. The current exception exists only inside
            // this handler, so it is translated here.
            into->error = pageErrorText(std::current_exception());
        }
        into->done = true;
    }(std::move(task), outcome);
    // The coroutine holds its own share of the outcome, so a call that ends after the test dropped
    // its pointer still writes to live memory.
    return outcome;
}

// Members are declared in the order they depend on each other: the store refers to the containers,
// the permissions service to the store and the seed stream, the provider to the approvals,
// permissions and wallet. C++ builds them in this order and destroys them in reverse, so moving a
// member up or down can leave a reference to something not yet built or already gone.
class InpageProviderTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and with it a new folder, so no grant is carried from one test
    // to the next.
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    // Starts with an empty diff. The account removal test pushes a real one through it.
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    FakeInpageWallet wallet;
    InpageProvider provider{{approvals, permissions, wallet}, QStringLiteral("tab-1")};
    const QUrl page{QStringLiteral("https://a.ever/app")};

    void SetUp() override { await(store.init()); }

    // Writes straight to the store, with no approval request and no normalization by the test. A
    // test can therefore plant grants that no user gave, or a key that is not an address.
    void grant(const QString &origin, Permissions granted) { await(store.setPermissions(origin, std::move(granted))); }

    // Returns at once and the call may still be open. With no address given it comes from the
    // fixture's page.
    std::shared_ptr<Outcome> call(const char *method, const QJsonValue &params = QJsonValue(),
                                  std::optional<QUrl> from = std::nullopt)
    {
        return start(provider.call(QString::fromLatin1(method), params, from.value_or(page)));
    }
    // A call that must end without waiting for anyone.
    Outcome finished(const char *method, const QJsonValue &params = QJsonValue(),
                     std::optional<QUrl> from = std::nullopt)
    {
        auto outcome = call(method, params, from);
        // A non-fatal check, because the fatal ASSERT form can only be used in functions that
        // return void. If the call is still open, the test goes on with a copy that will not be
        // filled in later.
        EXPECT_TRUE(outcome->done) << method;
        return *outcome;
    }

    // Records every request; answers none of them.
    std::vector<ApprovalRequest> heard;
    // Makes the approvals service see a listener, so requests stay open instead of being refused
    // at once. The stored copies share their completer with the original request, so a test can
    // answer through heard.
    int listenAndHold()
    {
        return approvals.listen([this](ApprovalRequest &request) { heard.push_back(request); });
    }
};

TEST_F(InpageProviderTest, TheMethodTableNamesEveryMethodWithItsKeysAndCheckInOrder)
{
    using C = ProviderCheck;
    // One expected table entry: the parameter names joined by single spaces, and the parameter
    // whose value the check compares with the grant. A dotted target reaches into a nested object,
    // as in "messageHeader.publicKey".
    struct Row {
        const char *name;
        const char *keys;
        C check;
        const char *target;
    };
    // Entries are compared by position, so a method that is added, removed or moved in the table
    // needs the same change at the same place here.
    const Row expected[] = {
        {"requestPermissions", "permissions", C::none, nullptr},
        {"changeAccount", "", C::accountNeither, nullptr},
        {"disconnect", "", C::none, nullptr},
        {"subscribe", "address subscriptions", C::basic, nullptr},
        {"unsubscribe", "address", C::none, nullptr},
        {"unsubscribeAll", "", C::none, nullptr},
        {"getProviderState", "", C::none, nullptr},
        {"getFullContractState", "address", C::basic, nullptr},
        {"computeStorageFee", "state masterchain timestamp", C::basic, nullptr},
        {"getAccountsByCodeHash", "codeHash continuation limit", C::basic, nullptr},
        {"getTransactions", "address continuation limit", C::basic, nullptr},
        {"getTransaction", "hash", C::basic, nullptr},
        {"findTransaction", "inMessageHash", C::basic, nullptr},
        {"runLocal", "address cachedState responsible functionCall withSignatureId libraries", C::basic, nullptr},
        {"executeLocal", "address cachedState stateInit payload messageHeader executorParams", C::executeLocal,
         "messageHeader.publicKey"},
        {"getExpectedAddress", "tvc abi workchain publicKey initParams", C::basic, nullptr},
        {"getContractFields", "address abi cachedState allowPartial", C::basic, nullptr},
        {"unpackInitData", "abi data", C::basic, nullptr},
        {"getBocHash", "boc", C::basic, nullptr},
        {"packIntoCell", "abiVersion structure data", C::basic, nullptr},
        {"unpackFromCell", "abiVersion structure boc allowPartial", C::basic, nullptr},
        {"extractPublicKey", "boc", C::basic, nullptr},
        {"codeToTvc", "code", C::basic, nullptr},
        {"mergeTvc", "code data", C::basic, nullptr},
        {"splitTvc", "tvc", C::basic, nullptr},
        {"setCodeSalt", "code salt", C::basic, nullptr},
        {"getCodeSalt", "code", C::basic, nullptr},
        {"encodeInternalInput", "abi method params", C::basic, nullptr},
        {"decodeInput", "body abi method internal", C::basic, nullptr},
        {"decodeOutput", "body abi method", C::basic, nullptr},
        {"decodeEvent", "body abi event", C::basic, nullptr},
        {"decodeTransaction", "transaction abi method", C::basic, nullptr},
        {"decodeTransactionEvents", "transaction abi", C::basic, nullptr},
        {"verifySignature", "publicKey dataHash signature withSignatureId", C::basic, nullptr},
        {"sendUnsignedExternalMessage", "recipient stateInit payload local executorParams", C::basic, nullptr},
        {"addAsset", "account type params", C::accountByAddress, "account"},
        {"signData", "publicKey data withSignatureId", C::accountByPublicKey, "publicKey"},
        {"signDataRaw", "publicKey data withSignatureId", C::accountByPublicKey, "publicKey"},
        {"encryptData", "publicKey recipientPublicKeys algorithm data", C::accountByPublicKey, "publicKey"},
        {"decryptData", "encryptedData", C::accountByPublicKey, "encryptedData.recipientPublicKey"},
        {"estimateFees", "sender recipient amount payload stateInit", C::accountByAddress, "sender"},
        {"sendMessage",
         "sender recipient amount bounce payload stateInit ignoredComputePhaseCodes ignoredActionPhaseCodes",
         C::accountByAddress, "sender"},
        {"sendMessageDelayed",
         "sender recipient amount bounce payload stateInit ignoredComputePhaseCodes ignoredActionPhaseCodes",
         C::accountByAddress, "sender"},
        {"sendExternalMessage", "publicKey recipient stateInit payload local executorParams", C::accountByPublicKey,
         "publicKey"},
        {"sendExternalMessageDelayed", "publicKey recipient stateInit payload", C::accountByPublicKey, "publicKey"},
        {"addNetwork", "network switchNetwork", C::basic, nullptr},
        {"changeNetwork", "networkId", C::basic, nullptr},
        {"runGetter", "address cachedState getterCall withSignatureId libraries", C::basic, nullptr},
    };
    const auto &table = providerMethods();
    // Fatal, because the loop below indexes both lists with one counter and would run past the
    // shorter one.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Compares the characters; a plain equality check would compare the two pointers.
        EXPECT_STREQ(table[i].name, expected[i].name);
        QStringList keys;
        for (const auto &param : table[i].params)
            keys << QString::fromLatin1(param.name);
        EXPECT_EQ(keys.join(QLatin1Char(' ')), QString::fromLatin1(expected[i].keys));
        EXPECT_EQ(table[i].check, expected[i].check);
        // A null pointer becomes a null QString, so two entries without a target compare equal and
        // no null check is needed.
        EXPECT_EQ(QString::fromLatin1(table[i].target), QString::fromLatin1(expected[i].target));
        // Compares pointers: the lookup must return the entry inside the table, not a copy. Two
        // entries sharing a name could not both pass.
        EXPECT_EQ(findProviderMethod(QString::fromLatin1(expected[i].name)), &table[i]);
    }
    // The lookup is case-sensitive, and an unknown name gives a null pointer.
    EXPECT_EQ(findProviderMethod(QStringLiteral("RequestPermissions")), nullptr);
}

TEST_F(InpageProviderTest, AnUnknownNameFailsBeforeAnyPermissionOrWalletIsRead)
{
    // With basic access refused, a permission check made too early would answer "Basic interaction
    // not permitted". The expected text below therefore shows that the name is looked up first.
    grant(QStringLiteral("https://a.ever"), basicOnly(false));
    const Outcome outcome = finished("stealEverything", object(R"({"x": 1})"));
    EXPECT_EQ(outcome.error, QStringLiteral("Method not found: stealEverything"));
    EXPECT_TRUE(wallet.probed.isEmpty());
    EXPECT_EQ(wallet.unsubscribeTabCalls, 0);
}

// The checks of the table, in their order, with the texts the page is told.
TEST_F(InpageProviderTest, PermissionChecksRefuseWithTheirTextsInOrder)
{
    // No stored value means the site has no grant at all. An empty error text means the call must
    // succeed.
    struct Case {
        const char *name;
        std::optional<Permissions> stored;
        const char *method;
        const char *params;
        const char *error;
    };
    const QString a = rawAddress(1), b = rawAddress(2);
    // These strings are kept as locals because the cases below hold bare pointers from c_str(),
    // which would dangle if the strings were temporaries.
    const std::string sendFromA = QStringLiteral(R"({"sender": "%1"})").arg(a).toStdString();
    const std::string sendFromB = QStringLiteral(R"({"sender": "%1"})").arg(b).toStdString();
    const std::string signWithA = QStringLiteral(R"({"publicKey": "%1", "data": "x"})").arg(key(1)).toStdString();
    const std::string decryptForB =
        QStringLiteral(R"({"encryptedData": {"recipientPublicKey": "%1"}})").arg(key(2)).toStdString();
    // The texts are matched letter by letter: without a grant, a basic method answers "Permissions
    // Not Granted" and the account checks answer "Permissions not granted". A refused basic flag
    // wins over a bound account, and over the address missing from the getFullContractState call.
    // "not available" for sender A comes from beyond the check, which is how passing it is
    // recognised. For executeLocal, only the signed external header needs a grant.
    const Case cases[] = {
        {"no grant, basic method", std::nullopt, "changeNetwork", R"({"networkId": 1})", "Permissions Not Granted"},
        {"no grant, account method", std::nullopt, "signData", signWithA.c_str(), "Permissions not granted"},
        {"no grant, change account", std::nullopt, "changeAccount", "{}", "Permissions not granted"},
        {"basic refused", basicOnly(false), "getFullContractState", "{}", "Basic interaction not permitted"},
        {"basic refused with an account", boundTo(1, false), "signData", signWithA.c_str(),
         "Basic interaction not permitted"},
        {"basic, no account", basicOnly(), "signData", signWithA.c_str(), "Account interaction not permitted"},
        {"sender B against A", boundTo(1), "sendMessage", sendFromB.c_str(),
         "Specified account interaction not permitted"},
        {"another key", boundTo(1), "signData", R"({"publicKey": "beef"})", "Specified signer is not permitted"},
        {"another decrypting key", boundTo(1), "decryptData", decryptForB.c_str(),
         "Specified signer is not permitted"},
        {"sender A passes the check", boundTo(1), "sendMessage", sendFromA.c_str(), "not available"},
        // Past the check, these fail on the missing address.
        {"internal header, no grant", std::nullopt, "executeLocal", R"({"messageHeader": {"type": "internal"}})",
         "Invalid params: \"address\" is missing"},
        {"unsigned external header, no grant", std::nullopt, "executeLocal",
         R"({"messageHeader": {"type": "external", "publicKey": "ab", "withoutSignature": true}})",
         "Invalid params: \"address\" is missing"},
        {"signed external header, no grant", std::nullopt, "executeLocal",
         R"({"messageHeader": {"type": "external", "publicKey": "ab"}})", "Permissions not granted"},
        {"unchecked method, no grant", std::nullopt, "unsubscribe", "{}", "Invalid params: \"address\" is missing"},
        {"unchecked method, no grant", std::nullopt, "unsubscribeAll", "{}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture, so the grant of the case before must go first; otherwise a
        // "no grant" case would silently run with it.
        store.deletePermissionsForOrigin(QStringLiteral("https://a.ever"));
        if (c.stored)
            grant(QStringLiteral("https://a.ever"), *c.stored);
        EXPECT_EQ(finished(c.method, object(c.params)).error, QString::fromLatin1(c.error));
    }
}

// Parameters of any shape fail cleanly, before any permission check.
TEST_F(InpageProviderTest, BadParametersFailBeforeThePermissionCheck)
{
    // Parameters are a JSON value here, not text, so that arrays and bare numbers can be passed
    // where an object is expected.
    struct Case {
        const char *method;
        QJsonValue params;
        const char *error;
    };
    // No grant is stored in this test, so a permission check made first would answer a
    // valid-looking call such as changeNetwork with "Permissions Not Granted". Getting the
    // parameter text instead proves the order. For networkId, the string "1" is not converted, 1.5
    // is not rounded, and 1e300 is refused although it has no fraction, because no integer type
    // here could hold it.
    const Case cases[] = {
        {"changeNetwork", QJsonArray{1, 2}, "Invalid params: an object is expected"},
        {"changeNetwork", QJsonValue(3), "Invalid params: an object is expected"},
        {"changeNetwork", QJsonObject{}, "Invalid params: \"networkId\" is missing"},
        {"changeNetwork", object(R"({"networkId": "1"})"), "Invalid params: \"networkId\" must be an integer"},
        {"changeNetwork", object(R"({"networkId": 1.5})"), "Invalid params: \"networkId\" must be an integer"},
        {"changeNetwork", object(R"({"networkId": 1e300})"), "Invalid params: \"networkId\" must be an integer"},
        {"requestPermissions", object(R"({"permissions": "basic"})"),
         "Invalid params: \"permissions\" must be an array"},
        {"requestPermissions", object(R"({"permissions": ["basic", 7]})"), "Invalid permission: not a name"},
        {"requestPermissions", object(R"({"permissions": ["root"]})"), "Invalid permission: root"},
        {"addNetwork", object(R"({"switchNetwork": true})"), "Invalid params: \"network\" is missing"},
        {"addAsset", object(R"({"account": 5, "type": "tip3_token"})"), "Invalid params: \"account\" must be a string"},
        {"signData", object(R"({"publicKey": {"deep": [[[]]]}})"), "Invalid params: \"publicKey\" must be a string"},
        {"executeLocal", object(R"({"messageHeader": []})"), "Invalid params: \"messageHeader\" must be an object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(finished(c.method, c.params).error, QString::fromLatin1(c.error));
    }
}

TEST_F(InpageProviderTest, SignatureIdFollowsThePageFlag)
{
    // A number from the page is used as it is, without asking for the network's own id.
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue(5))), std::optional<std::int32_t>(5));
    // false, null and the string "5" all mean no signature id; text is not parsed as a number.
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue(false))), std::nullopt);
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue())), std::nullopt);
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue(QStringLiteral("5")))), std::nullopt);
    // true asks for the id of the current network, which the fake wallet gives as 1000. Once that
    // field is cleared below, the same flag yields no id.
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue(true))), std::optional<std::int32_t>(1000));
    wallet.currentSignatureId = std::nullopt;
    EXPECT_EQ(await(provider.computeSignatureId(QJsonValue(true))), std::nullopt);
    wallet.disposed = true;
    // A disposed transport must surface as an exception. Returning no id would look like a network
    // without one, and the data would be signed differently.
    EXPECT_THROW(await(provider.computeSignatureId(QJsonValue(true))),
                 walletcore::transport::TransportCallAfterDisposeError);
}

TEST_F(InpageProviderTest, OriginsAreNormalized)
{
    // Scheme and host in lower case plus a port, if it is not the scheme's default: 443 goes from
    // https and 80 from http, but https with port 80 keeps it. Path and query are dropped. Text
    // without both a scheme and a host has no origin, which is reported as an empty optional, not
    // as an empty string.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"https://A.ever:443/x?q", QStringLiteral("https://a.ever")},
        {"https://a.ever/", QStringLiteral("https://a.ever")},
        {"http://a.ever:80", QStringLiteral("http://a.ever")},
        {"http://a.ever:8080/p", QStringLiteral("http://a.ever:8080")},
        {"https://a.ever:80", QStringLiteral("https://a.ever:80")},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
        {"not an address", std::nullopt},
        {"/local/file.html", std::nullopt},
    };
    for (const auto &[text, origin] : cases)
        EXPECT_EQ(normalizedOrigin(QString::fromLatin1(text)), origin) << text;
}

TEST_F(InpageProviderTest, APageAtAnyPathMeetsItsOriginsGrantAndABadKeyIsSkipped)
{
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    // This key has no origin, so it must be left out when the stored grants are read, without
    // spoiling the others. That is why the size checked below is 2 after three grants.
    grant(QStringLiteral("::no address::"), basicOnly());
    grant(QStringLiteral("https://b.ever:8443"), basicOnly());
    const Outcome a = finished("getProviderState", {}, QUrl(QStringLiteral("https://A.ever:443/x?q")));
    EXPECT_EQ(a.value[QStringLiteral("permissions")].toObject(), pageForm(boundTo(1)));
    const Outcome b = finished("getProviderState", {}, QUrl(QStringLiteral("https://b.ever:8443/deep/path")));
    EXPECT_EQ(b.value[QStringLiteral("permissions")].toObject(), pageForm(basicOnly()));
    EXPECT_EQ(permissions.permissions().size(), 2);
    // Another port is another site.
    const Outcome other = finished("getProviderState", {}, QUrl(QStringLiteral("https://b.ever/")));
    // A site without a grant still gets both permission names, each with null, and not an empty
    // object.
    EXPECT_EQ(other.value[QStringLiteral("permissions")].toObject(), pageForm(std::nullopt));
}

TEST_F(InpageProviderTest, ProviderStateReportsGroupNetworkPermissionsAndTheTabsSubscriptions)
{
    grant(QStringLiteral("https://a.ever"), basicOnly());
    // The second flag is left unset and not false; the page must see it as "transactions": false.
    wallet.subscriptions[walletcore::Address(rawAddress(3))] = {true, std::nullopt};
    const Outcome state = finished("getProviderState");
    EXPECT_EQ(state.value.toObject(), object(QStringLiteral(R"({
        "version": "0.3.36", "numericVersion": 3036, "selectedConnection": "mainnet", "networkId": 42,
        "supportedPermissions": ["basic", "accountInteraction"],
        "permissions": {"basic": true, "accountInteraction": null},
        "subscriptions": {"%1": {"state": true, "transactions": false}}})")
                                                     .arg(rawAddress(3))
                                                     .toUtf8()
                                                     .constData()));
    // After disposal the call must end with an error and not with a partly filled state. The
    // wording is left open.
    wallet.disposed = true;
    EXPECT_FALSE(finished("getProviderState").error.isEmpty());
}

// Which stored grants make requestPermissions ask, and what it asks for.
TEST_F(InpageProviderTest, RequestPermissionsAsksOnlyForWhatIsMissing)
{
    // asks tells whether a request must reach the listener; when it is false, the stored grant
    // itself is the answer.
    struct Case {
        std::optional<Permissions> stored;
        QStringList requested;
        bool asks;
    };
    const QStringList basic{QStringLiteral("basic")};
    const QStringList both{QStringLiteral("basic"), QStringLiteral("accountInteraction")};
    const QStringList account{QStringLiteral("accountInteraction")};
    // A permission counts as missing when it has no stored value. So a stored basic of false is an
    // answer already given and is not asked again, while an empty Permissions{} asks just like no
    // grant. Account access is missing until an account is bound.
    const Case cases[] = {
        {std::nullopt, basic, true},       {std::nullopt, both, true},       {std::nullopt, account, true},
        {basicOnly(true), basic, false},   {basicOnly(true), both, true},    {basicOnly(true), account, true},
        {basicOnly(false), basic, false},  {basicOnly(false), both, true},   {boundTo(1), basic, false},
        {boundTo(1), both, false},         {Permissions{}, basic, true},     {Permissions{}, account, true},
    };
    std::vector<QList<Permission>> asked;
    // The listener answers inside the callback, so the call never has to wait and finished() can
    // be used for the asking cases too.
    approvals.listen([&asked](ApprovalRequest &request) {
        auto &r = std::get<ApprovalRequestPermissions>(request);
        asked.push_back(r.permissions);
        // Grants only basic, even when an account was requested. The result checked below can then
        // only come from this answer, not from an echo of the request.
        r.completer.complete(Permissions{true, std::nullopt});
    });
    QList<QJsonObject> pushed;
    // The notifier is a coroutine and takes its arguments by value, so they live in its frame. The
    // list is captured by reference, so no call may still be open when the test ends.
    provider.setNotifier([&pushed](QString method, QJsonObject params) -> QCoro::Task<void> {
        EXPECT_EQ(method, QStringLiteral("permissionsChanged"));
        pushed.append(params);
        co_return;
    });
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        store.deletePermissionsForOrigin(QStringLiteral("https://a.ever"));
        if (c.stored)
            grant(QStringLiteral("https://a.ever"), *c.stored);
        asked.clear();
        pushed.clear();
        const Outcome outcome = finished("requestPermissions", QJsonObject{{"permissions", QJsonArray::fromStringList(c.requested)}});
        ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        // Fatal, because the branch below reads the first recorded request.
        ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            QStringList names;
            for (Permission p : asked.front())
                names << permissionName(p);
            // When anything is missing, the whole requested list is passed on in the page's order:
            // with basic already granted, a request for both still carries both names.
            EXPECT_EQ(names, c.requested);
            EXPECT_EQ(outcome.value.toObject(), pageForm(Permissions{true, std::nullopt}));
        } else {
            EXPECT_EQ(outcome.value.toObject(), pageForm(c.stored));
        }
        // The page is notified exactly once in every case, also when nothing was asked and the
        // grant did not change, and with the same value the call returned.
        ASSERT_EQ(pushed.size(), 1);
        EXPECT_EQ(pushed.front(), QJsonObject({{"permissions", outcome.value}}));
    }
}

TEST_F(InpageProviderTest, ARequestThatNoOneListensToIsRefusedAtOnce)
{
    // The grant covers the two valid names, so nothing would have to be asked. The unknown third
    // name still fails the call, which shows that the whole list is validated before the grant is
    // considered.
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    EXPECT_EQ(finished("requestPermissions", object(R"({"permissions": ["basic", "accountInteraction", "x"]})")).error,
              QStringLiteral("Invalid permission: x"));
    store.deletePermissionsForOrigin(QStringLiteral("https://a.ever"));
    EXPECT_EQ(finished("requestPermissions", object(R"({"permissions": ["basic"]})")).error,
              QStringLiteral("Not granted"));
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    EXPECT_EQ(finished("changeAccount").error, QStringLiteral("Not granted"));
    // Network 7 is a known connection other than the current one, so the call gets as far as
    // asking. A refusal then comes back as a result with a null network, while requestPermissions
    // and changeAccount end in an error.
    wallet.connections = {wallet.jrpc(QStringLiteral("c7"))};
    wallet.networkIds = {{QStringLiteral("c7"), 7}};
    EXPECT_EQ(finished("changeNetwork", object(R"({"networkId": 7})")).value.toObject(),
              object(R"({"network": null})"));
}

TEST_F(InpageProviderTest, ChangeAccountCarriesTheGrantAndEndsWithTheListenersRefusal)
{
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    listenAndHold();
    auto outcome = call("changeAccount");
    ASSERT_EQ(heard.size(), 1u);
    // A reference into heard, so completing it acts on the completer the waiting call shares.
    auto &request = std::get<ApprovalRequestChangeAccount>(heard.front());
    EXPECT_EQ(request.origin, QStringLiteral("https://a.ever"));
    EXPECT_EQ(request.permissions, (QList<Permission>{Permission::basic, Permission::accountInteraction}));
    // The account is taken from the stored grant; the page passed no parameters.
    EXPECT_EQ(request.previousSelectedAccount, walletcore::Address(rawAddress(1)));
    EXPECT_FALSE(outcome->done);
    // Failing the completer resumes the waiting call right here, so the outcome can be read on the
    // next line without running an event loop.
    request.completer.fail(ApprovalsHandleException(QStringLiteral("Not granted")));
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, QStringLiteral("Not granted"));
}

TEST_F(InpageProviderTest, OpenRequestsAreRefusedWhenTheDocumentIsReplacedOrTheTabCloses)
{
    grant(QStringLiteral("https://a.ever"), basicOnly());
    // The id of this connection is already known and is not the current one, so changeNetwork goes
    // straight to its request and stays open on it.
    wallet.connections = {wallet.jrpc(QStringLiteral("c7"))};
    wallet.networkIds = {{QStringLiteral("c7"), 7}};
    listenAndHold();
    // Two kinds of request are held open together, since each reports a refusal in its own way:
    // one as an error, the other as a null network.
    auto permissionsCall = call("requestPermissions", object(R"({"permissions": ["accountInteraction"]})"));
    auto networkCall = call("changeNetwork", object(R"({"networkId": 7})"));
    ASSERT_EQ(heard.size(), 2u);
    ASSERT_FALSE(permissionsCall->done || networkCall->done);

    // A document of another site replaces the page. Both open requests must end now, although the
    // listener never answered them.
    provider.documentStarted(QUrl(QStringLiteral("https://b.ever/")));
    ASSERT_TRUE(permissionsCall->done && networkCall->done);
    EXPECT_EQ(permissionsCall->error, QStringLiteral("Not granted"));
    EXPECT_EQ(networkCall->value.toObject(), object(R"({"network": null})"));

    // A late call of the replaced site raises no sheet that could stay open.
    heard.clear();
    EXPECT_EQ(finished("requestPermissions", object(R"({"permissions": ["accountInteraction"]})")).error,
              QStringLiteral("Not granted"));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(finished("changeNetwork", object(R"({"networkId": 7})")).value.toObject(), object(R"({"network": null})"));
    EXPECT_TRUE(heard.empty());

    // A request of the new document stays open until the tab closes.
    grant(QStringLiteral("https://b.ever"), basicOnly());
    // Comes from another path than the one the document started with. Only the origin has to
    // match, so this request is heard and held.
    auto later = call("requestPermissions", object(R"({"permissions": ["accountInteraction"]})"),
                      QUrl(QStringLiteral("https://b.ever/next")));
    ASSERT_FALSE(later->done);
    // Closing the tab refuses what is still open, so no page call is left waiting for an answer.
    provider.close();
    ASSERT_TRUE(later->done);
    EXPECT_EQ(later->error, QStringLiteral("Not granted"));
}

TEST_F(InpageProviderTest, DisconnectForgetsTheSiteAndTheTabsSubscriptions)
{
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    // A second site bound to the same account; it must keep its grant when the first one
    // disconnects.
    grant(QStringLiteral("https://b.ever"), boundTo(1));
    wallet.subscriptions[walletcore::Address(rawAddress(3))] = {true, true};
    QList<QJsonObject> pushed;
    provider.setNotifier([&pushed](QString, QJsonObject params) -> QCoro::Task<void> {
        pushed.append(params);
        co_return;
    });
    // Another path and an upper-case host still name the same site. The result is an explicit JSON
    // null, which differs from the undefined value of a default outcome.
    EXPECT_EQ(finished("disconnect", {}, QUrl(QStringLiteral("https://A.ever/other"))).value, QJsonValue(QJsonValue::Null));
    // One notification is sent, with both permissions null, so the page learns of the loss without
    // asking for the state.
    EXPECT_EQ(pushed, QList<QJsonObject>{object(R"({"permissions": {"basic": null, "accountInteraction": null}})")});
    const Outcome state = finished("getProviderState");
    EXPECT_EQ(state.value[QStringLiteral("permissions")].toObject(), pageForm(std::nullopt));
    EXPECT_EQ(state.value[QStringLiteral("subscriptions")].toObject(), QJsonObject{});
    EXPECT_TRUE(permissions.getPermissions(QUrl(QStringLiteral("https://b.ever"))).has_value());
}

TEST_F(InpageProviderTest, RemovingAnAccountLeavesItsSitesBasicOnlyInOnePublication)
{
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    grant(QStringLiteral("https://b.ever"), boundTo(1, false));
    grant(QStringLiteral("https://c.ever"), boundTo(2));
    // Must come before the removal is pushed, since this is what makes the service act on account
    // deletions.
    permissions.listenAccountsDeletion();
    int publications = 0;
    // Attached after the three grants, so that only what the removal publishes is counted.
    permissions.permissionsStream().subscribe(&permissions, [&publications](const auto &) { ++publications; });

    SeedListDiffChange removed;
    walletcore::keystore::KeyAccountBase account;
    // Only the address is filled in, so sites bound to this account have to be found by address,
    // not by key.
    account.account.tonWallet.address = walletcore::Address(rawAddress(1));
    removed.deletedAccounts.push_back(account);
    seedChanges.add(removed);

    // Two sites change, yet subscribers are told once. Publishing per site would show them a state
    // in which one site still has the deleted account.
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(permissions.getPermissions(QUrl(QStringLiteral("https://a.ever"))), basicOnly(true));
    // Only the account is taken away; the refused basic flag stays false and is not reset to unset
    // or true.
    EXPECT_EQ(permissions.getPermissions(QUrl(QStringLiteral("https://b.ever"))), basicOnly(false));
    EXPECT_EQ(permissions.getPermissions(QUrl(QStringLiteral("https://c.ever"))), boundTo(2));
}

TEST_F(InpageProviderTest, ChangeNetworkFindsConnectionsAndAsksOnlyForAnotherNetwork)
{
    grant(QStringLiteral("https://a.ever"), basicOnly());
    // Three situations: main has a known id, dead has none and does not answer a probe, test has
    // none and answers with 7.
    wallet.connections = {wallet.jrpc(QStringLiteral("main")), wallet.jrpc(QStringLiteral("dead")),
                          wallet.jrpc(QStringLiteral("test"))};
    wallet.networkIds = {{QStringLiteral("main"), 42}};
    wallet.probeAnswers = {{QStringLiteral("test"), 7}};

    // 42 is the network already in use, so it is returned directly. No listener exists yet, so
    // asking would have been refused and given a null network.
    EXPECT_EQ(finished("changeNetwork", object(R"({"networkId": 42})")).value.toObject(),
              object(R"({"network": {"name": "Current"}})"));
    // The unknown ids were probed once each; the one that answered is saved.
    EXPECT_EQ(wallet.probed, (QStringList{QStringLiteral("dead"), QStringLiteral("test")}));
    ASSERT_EQ(wallet.saved.size(), 1);
    // Only the connection that answered is written back; saving anything for dead would turn a
    // failed probe into a known id.
    EXPECT_EQ(wallet.saved.front(), (QList<QPair<QString, qint64>>{{QStringLiteral("test"), 7}}));

    // No connection serves 99, and the page gets a null network, not an error.
    EXPECT_EQ(finished("changeNetwork", object(R"({"networkId": 99})")).value.toObject(), object(R"({"network": null})"));

    approvals.listen([this](ApprovalRequest &request) {
        auto &r = std::get<ApprovalRequestChangeNetwork>(request);
        EXPECT_EQ(r.networkId, 7);
        // The request offers only connections for the wanted id: one of the three. If this fails,
        // the lambda returns before completing the request and the call is reported as still open.
        ASSERT_EQ(r.connections.size(), 1);
        EXPECT_EQ(r.connections.front().common().id, QStringLiteral("test"));
        r.completer.complete(std::make_shared<TransportStrategy>());
    });
    // Gives the wallet the id of test as a known one, so the next call can match it without
    // depending on a probe.
    wallet.networkIds.insert(QStringLiteral("test"), 7);
    EXPECT_EQ(finished("changeNetwork", object(R"({"networkId": 7})")).value.toObject(),
              object(R"({"network": {"name": "Chosen"}})"));
}

TEST_F(InpageProviderTest, AddNetworkContactsNothingBeforeTheUserAddedIt)
{
    grant(QStringLiteral("https://a.ever"), basicOnly());
    wallet.connections = {wallet.jrpc(QStringLiteral("main"))};
    wallet.networkIds = {{QStringLiteral("main"), 42}};
    // Builds the page's parameters with only the id and the connection type varying, so each
    // expected error below can be traced to one of the two.
    const auto network = [](int id, const char *type) {
        return QJsonObject{{"network", QJsonObject{{"name", "Mine"},
                                                   {"networkId", id},
                                                   {"connection", QJsonObject{{"type", type},
                                                                              {"data", QJsonObject{{"endpoint", "http://127.0.0.1:9/rpc"}}}}},
                                                   {"config", QJsonValue::Null}}}};
    };
    // 42 already belongs to main, so the call ends before anyone is asked.
    EXPECT_EQ(finished("addNetwork", network(42, "jrpc")).error, QStringLiteral("Network already exists"));
    EXPECT_EQ(finished("addNetwork", network(5, "ftp")).error, QStringLiteral("Invalid connection type: ftp"));
    // Refused (no sheet): nothing was probed.
    EXPECT_EQ(finished("addNetwork", network(5, "jrpc")).value.toObject(), object(R"({"network": null})"));
    EXPECT_TRUE(wallet.probed.isEmpty());

    // The listener refers to this answer and returns it unchanged: the description of the network
    // the user added.
    std::optional<QJsonObject> answer = object(R"({"name": "Mine"})");
    approvals.listen([&answer](ApprovalRequest &request) {
        auto &r = std::get<ApprovalRequestAddNetwork>(request);
        EXPECT_TRUE(r.switchNetwork);
        r.completer.complete(answer);
    });
    QJsonObject switching = network(5, "jrpc");
    switching.insert("switchNetwork", true);
    // The endpoint does not answer, then serves another network, then this one.
    EXPECT_EQ(finished("addNetwork", switching).error, QStringLiteral("Add network error"));
    EXPECT_EQ(wallet.probed, QStringList{QStringLiteral("Mine")});
    // The endpoint answers, but as network 6 where the page announced 5, and this is treated like
    // no answer. Only the matching 5 further down succeeds.
    wallet.probeAnswers = {{QStringLiteral("Mine"), 6}};
    EXPECT_EQ(finished("addNetwork", switching).error, QStringLiteral("Add network error"));
    wallet.probeAnswers = {{QStringLiteral("Mine"), 5}};
    EXPECT_EQ(finished("addNetwork", switching).value.toObject(), object(R"({"network": {"name": "Mine"}})"));
}

TEST_F(InpageProviderTest, AddAssetChecksInOrderAndAsksOnlyForANewToken)
{
    const QString a = rawAddress(1);
    const QString root = rawAddress(9);
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    // Without a root contract the whole "params" object is left out, not sent with an empty value.
    const auto params = [&](const QString &account, const char *type, std::optional<QString> rootContract) {
        QJsonObject p{{"account", account}, {"type", type}};
        if (rootContract)
            p.insert("params", QJsonObject{{"rootContract", *rootContract}});
        return p;
    };
    // Each call up to the first success repairs one fault of the one before, so the texts show the
    // order: account permission, root given, account known, type, token contract found.
    EXPECT_EQ(finished("addAsset", params(rawAddress(2), "tip3_token", root)).error,
              QStringLiteral("Specified account interaction not permitted"));
    // Type "nft" is wrong too and the account is unknown to the wallet, but the missing root is
    // reported first.
    EXPECT_EQ(finished("addAsset", params(a, "nft", std::nullopt)).error, QStringLiteral("Invalid root token contract"));
    EXPECT_EQ(finished("addAsset", params(a, "nft", root)).error,
              QStringLiteral("Account with address %1 not found").arg(a));
    walletcore::keystore::KeyAccount account;
    account.account.tonWallet.address = walletcore::Address(a);
    wallet.accounts.push_back(account);
    EXPECT_EQ(finished("addAsset", params(a, "nft", root)).error, QStringLiteral("Type is wrong"));
    // The root is now a valid address, but the wallet finds no token contract there. The page gets
    // the same text as for a missing root.
    EXPECT_EQ(finished("addAsset", params(a, "tip3_token", root)).error, QStringLiteral("Invalid root token contract"));

    wallet.tokenDetails = TokenContractAsset{};
    wallet.tokenDetails->address = walletcore::Address(root);
    // Everything is valid now, so the call reaches the approval, which is refused because nobody
    // listens.
    EXPECT_EQ(finished("addAsset", params(a, "tip3_token", root)).error, QStringLiteral("Not granted"));
    approvals.listen([](ApprovalRequest &request) { std::get<ApprovalRequestAddTip3Token>(request).completer.complete(Done{}); });
    EXPECT_EQ(finished("addAsset", params(a, "tip3_token", root)).value.toObject(), object(R"({"newAsset": true})"));
    const int lookups = wallet.tokenLookups;
    // The same call again: the token is already there, so the answer is false. The unchanged
    // lookup count shows that this is settled before the contract is read.
    EXPECT_EQ(finished("addAsset", params(a, "tip3_token", root)).value.toObject(), object(R"({"newAsset": false})"));
    EXPECT_EQ(wallet.tokenLookups, lookups);
}

TEST_F(InpageProviderTest, RequestsCompareByTheirCompleterAndPrintFieldsInOrder)
{
    const ApprovalRequestChangeNetwork one{QStringLiteral("https://a.ever"), 7, {}, {}};
    // A copy shares the completer and so counts as the same request. The one below has equal
    // fields but a completer of its own, so two identical calls of a page remain two requests.
    ApprovalRequestChangeNetwork same = one;
    const ApprovalRequestChangeNetwork other{QStringLiteral("https://a.ever"), 7, {}, {}};
    EXPECT_EQ(ApprovalRequest(one), ApprovalRequest(same));
    EXPECT_NE(ApprovalRequest(one), ApprovalRequest(other));
    const QString text = describe(ApprovalRequest(one));
    // Checks only the beginning, up to the completer, whose own text is not fixed here.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ApprovalRequest.changeNetwork(origin: https://a.ever, networkId: 7, "
                                               "connections: [], completer: ")))
        << text.toStdString();
    const ApprovalRequestSignData sign{QStringLiteral("o"), walletcore::Address(rawAddress(1)),
                                       walletcore::PublicKey(key(1)), QStringLiteral("SECRET-DATA"), false, std::nullopt, {}};
    // The data to be signed belongs to the page and its user, so it must stay out of a description
    // that may end up in a log.
    EXPECT_FALSE(describe(ApprovalRequest(sign)).contains(QStringLiteral("SECRET-DATA")));
}

// What is logged of a call names the method and the parameter keys only.
TEST_F(InpageProviderTest, CallsLogMethodAndKeyNamesButNeverTheirValues)
{
    // Static, because Qt takes a plain function pointer as handler and a lambda with captures
    // cannot be one. It outlives the test, so it is cleared first in case the test runs repeatedly
    // in one process.
    static QStringList lines;
    lines.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        lines.append(text);
    });
    // Turns on every level for the browser categories, so the later search for the secret also
    // covers debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.wallet.browser.*=true"));
    grant(QStringLiteral("https://a.ever"), boundTo(1));
    finished("signData", QJsonObject{{"publicKey", key(1)}, {"data", "SECRET-DATA"}});
    // "zz" is not the granted key, so this call takes a refusing path; error messages must not
    // carry values either.
    finished("encryptData", QJsonObject{{"publicKey", "zz"}, {"data", "SECRET-DATA"}});
    // Handler and rules are process-wide. They are put back before the first check, so later
    // output, from here or from other tests, is not swallowed by the list.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("signData"))) << all.toStdString();
    // The key list is expected only where debug output is enabled for the category. It reads data
    // before publicKey, although publicKey was inserted first, because QJsonObject keeps its keys
    // sorted.
    if (QLoggingCategory("quelt.wallet.browser.InpageProvider").isDebugEnabled()) {
        EXPECT_TRUE(all.contains(QStringLiteral("[data, publicKey]"))) << all.toStdString();
    }
    EXPECT_FALSE(all.contains(QStringLiteral("SECRET-DATA"))) << all.toStdString();
}

} // namespace
} // namespace quelt::test
