// The approvals listener over the real approvals service and site
// permissions, with sheets the test opens and answers: which sheet each
// request opens, what a dismissal answers, and that sheets come one at a
// time in order with a bound on what one origin may keep waiting.
#include <ApprovalsListener.h>

#include <Await.h>
#include <JsonContainer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::browser {
namespace {

using namespace kestrom;
using walletcore::BigInt;

// Every sheet the listener opens, answered by the test: text for a
// password or an approval, nothing for a dismissal.
class FakeSheets final : public IApprovalSheets {
public:
    // One line per sheet in the order they opened, with the arguments a test wants to compare
    // written into the text.
    QStringList opened;
    // Filled by the password sheet alone, so its indexes do not line up with those of opened;
    // back() is the latest password sheet.
    std::vector<QList<SheetRow>> rows;
    // What the open sheet waits on. There is a single one, so two sheets open at once would share
    // an answer; mostOpenAtOnce tells whether that happened.
    Completer<std::optional<QString>> current;
    int openNow = 0;
    int mostOpenAtOnce = 0;
    // Differs from the key the tests pass in their requests and from the keys account() builds, so
    // an answer carrying it can only have come from the send sheet.
    walletcore::PublicKey chosenKey{QString(64, QLatin1Char('c'))};

    // Closes the open sheet with this value. The waiting coroutines resume inside complete(), with
    // no event loop needed, which is why tests can check an outcome on the next line.
    void answer(std::optional<QString> value)
    {
        // A fresh completer goes in before the old one is completed: completing may make the
        // listener open its next sheet at once, and that sheet must wait on the new completer, not
        // on one that already has its answer.
        auto answering = current;
        current = {};
        answering.complete(std::move(value));
    }
    bool isOpen() const { return openNow > 0; }

    // Any text counts as allowing, even an empty one; only nullopt is a refusal.
    QCoro::Task<bool> showGrantPermissions(QString origin, QList<Permission> permissions,
                                           std::optional<KeyAccount> account) override
    {
        QStringList names;
        for (Permission p : permissions)
            names << permissionName(p);
        opened << QStringLiteral("grant %1 %2 %3").arg(origin, names.join(QStringLiteral(", ")),
                                                        account ? account->address().address() : QStringLiteral("none"));
        auto waiting = wait();
        co_return (co_await std::move(waiting)).has_value();
    }
    // Records the origin and the symbol but not the token's address. As with the grant, any text
    // accepts.
    QCoro::Task<bool> showAddTip3Token(QString origin, walletcore::Address, TokenContractAsset details) override
    {
        opened << QStringLiteral("token %1 %2").arg(origin, details.symbol);
        auto waiting = wait();
        co_return (co_await std::move(waiting)).has_value();
    }
    QCoro::Task<std::optional<QString>> showAskPassword(QString title, QList<SheetRow> sheetRows) override
    {
        // The title alone identifies the sheet here; the origin is among the rows, which are kept
        // separately for tests that look at them.
        opened << QStringLiteral("password ") + title;
        rows.push_back(sheetRows);
        auto waiting = wait();
        co_return co_await std::move(waiting);
    }
    // Gives the pair of key and password, or nothing when dismissed. The key is the sheet's own
    // choice, so the listener has to pass on what it gets back.
    QCoro::Task<std::optional<std::pair<walletcore::PublicKey, QString>>>
    showSendMessage(SendMessageSheetInput input) override
    {
        opened << QStringLiteral("send %1 %2").arg(input.origin, QString::fromStdString(input.amount.toString()));
        auto waiting = wait();
        const std::optional<QString> password = co_await std::move(waiting);
        std::optional<std::pair<walletcore::PublicKey, QString>> answer;
        if (password)
            answer.emplace(chosenKey, *password);
        co_return answer;
    }
    // Has no result to give: whatever answer() is called with merely closes it.
    QCoro::Task<void> showAddNetwork() override
    {
        opened << QStringLiteral("add network");
        auto waiting = wait();
        co_await std::move(waiting);
    }
    QCoro::Task<void> showChangeNetwork() override
    {
        opened << QStringLiteral("change network");
        auto waiting = wait();
        co_await std::move(waiting);
    }

private:
    // Runs up to its first suspension as soon as it is called, so the sheet already counts as open
    // when the show method hands its task to the listener.
    QCoro::Task<std::optional<QString>> wait()
    {
        ++openNow;
        mostOpenAtOnce = std::max(mostOpenAtOnce, openNow);
        // Taken before suspending, so this sheet stays tied to its own completer after answer()
        // has replaced current.
        auto future = current.future();
        std::optional<QString> value = co_await std::move(future);
        // Counted as closed before the value goes back to the listener. Otherwise a next sheet
        // opened in response would find openNow at 1 and raise mostOpenAtOnce to 2 without any
        // real overlap.
        --openNow;
        co_return value;
    }
};

// What became of one request.
template <typename T>
struct Outcome {
    // Set after an answer and after a refusal alike; while it is false, an empty value and an
    // empty error mean that the request is still pending.
    bool done = false;
    std::optional<T> value;
    QString error;
};
template <typename T>
std::shared_ptr<Outcome<T>> follow(Completer<T> completer)
{
    // Shared by the coroutine and the test, so it stays valid whichever of them ends first.
    auto outcome = std::make_shared<Outcome<T>>();
    // The lambda captures nothing and takes everything as parameters: those are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    [](Completer<T> c, std::shared_ptr<Outcome<T>> into) -> QCoro::Task<> {
        try {
            into->value = co_await c.future();
        } catch (const ApprovalsHandleException &refusal) {
            // Only the refusal type is turned into text. Any other exception skips the line that
            // sets done, so the request would look unfinished to the test.
            into->error = refusal.message();
        }
        into->done = true;
    }(completer, outcome);
    return outcome;
}

// Builds an account whose address and key both follow from n. For 1 the address is "0:" and 63
// zeros before the 1, and the key is 63 letters a before the 1.
KeyAccount account(int n, walletcore::WalletType type = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet))
{
    KeyAccount a;
    a.account.name = QStringLiteral("Account %1").arg(n);
    a.account.tonWallet.address = walletcore::Address(QStringLiteral("0:%1").arg(n, 64, 16, QLatin1Char('0')));
    a.account.tonWallet.publicKey = walletcore::PublicKey(QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('a')));
    a.account.tonWallet.contract = type;
    a.publicKey = a.account.tonWallet.publicKey;
    return a;
}

// Members are built from top to bottom and destroyed in reverse. The listener is declared after
// the services, accounts and sheets it refers to, so it is created once they exist and goes before
// them.
class ApprovalsListenerTest : public ::testing::Test {
protected:
    // The store has to finish its start-up before a test grants or reads permissions, so this
    // waits for it.
    void SetUp() override { quelt::test::await(store.init()); }

    // The store writes on the event loop; ends as soon as the value is there.
    static bool pumpedUntilStored(const std::optional<Permissions> &value)
    {
        QElapsedTimer waited;
        waited.start();
        // Ten seconds is the limit, so a grant that is never stored fails the test instead of
        // hanging it.
        while (!value && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return value.has_value();
    }

    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    FakeSheets sheets;
    // Read through the lambdas below on each request, so a test can change it while the listener
    // runs. Nullopt and an empty list are separate states, and the first test tries both.
    std::optional<std::vector<KeyAccount>> accounts = std::vector<KeyAccount>{account(1)};
    std::unique_ptr<ApprovalsListener> listener = std::make_unique<ApprovalsListener>(
        ApprovalsListener::Sources{approvals, permissions, [this] { return accounts; },
                                   [this]() -> std::optional<KeyAccount> {
                                       // Both states are checked before front(), which must not be
                                       // called on an empty vector.
                                       if (!accounts || accounts->empty())
                                           return std::nullopt;
                                       return accounts->front();
                                   }},
        sheets);

    // Has a port, so a sheet that showed just the host name would not match the expected text.
    const QString origin = QStringLiteral("https://dapp.ever:8443");
    const walletcore::PublicKey key{QString(64, QLatin1Char('1'))};
    const walletcore::Address address{QStringLiteral("0:") + QString(64, QLatin1Char('2'))};
};

// What every kind opens and what its dismissal answers; requests that need
// no sheet open none.
TEST_F(ApprovalsListenerTest, EachKindOpensItsSheetAndADismissalAnswersItsRefusal)
{
    // The address asked for is made of twos and is not that of account(1), the only account here.
    // The refusal comes at once and no sheet opens for it.
    auto changed = follow(approvals.changeAccount(origin, {Permission::basic}, address));
    EXPECT_EQ(changed->error, QStringLiteral("Not granted"));
    accounts = std::vector<KeyAccount>{};
    auto noAccounts = follow(approvals.changeAccount(origin, {}, std::nullopt));
    EXPECT_EQ(noAccounts->error, QStringLiteral("No accounts yet"));
    auto askedWithout = follow(approvals.requestPermissions(origin, {Permission::basic}));
    EXPECT_EQ(askedWithout->error, QStringLiteral("No accounts yet"));
    accounts = std::nullopt;
    // A list that is not there yet is refused with the same words as an empty one.
    EXPECT_EQ(follow(approvals.requestPermissions(origin, {Permission::basic}))->error, QStringLiteral("No accounts yet"));
    // Covers all four requests above, the refused account change included.
    EXPECT_TRUE(sheets.opened.empty());
    // An account has to be back before the cases below, or the grant request would be refused
    // again without opening its sheet.
    accounts = std::vector<KeyAccount>{account(1)};

    TokenContractAsset token;
    token.symbol = QStringLiteral("QLT");
    FunctionCall call;
    call.method = QStringLiteral("transfer");
    struct Case {
        const char *sheet;
        // A function and not a result, so that each request is made inside the loop, after the
        // list of opened sheets has been cleared.
        std::function<QString()> dismissed;
    };
    // Makes no use of the event loop: the sheet must be open as soon as the request is made, and
    // the request finished as soon as the sheet is dismissed.
    auto errorOf = [this](auto completer) {
        auto outcome = follow(completer);
        EXPECT_TRUE(sheets.isOpen());
        sheets.answer(std::nullopt);
        EXPECT_TRUE(outcome->done);
        return outcome->error;
    };
    const Case cases[] = {
        {"grant https://dapp.ever:8443 basic, accountInteraction 0:0000000000000000000000000000000000000000000000000000000000000001",
         [&] { return errorOf(approvals.requestPermissions(origin, {Permission::basic, Permission::accountInteraction})); }},
        {"token https://dapp.ever:8443 QLT", [&] { return errorOf(approvals.addTip3Token(address, token, origin)); }},
        {"password Sign data", [&] { return errorOf(approvals.signData(address, "ZGF0YQ==", origin, key)); }},
        {"password Encrypt data", [&] { return errorOf(approvals.encryptData(address, "ZGF0YQ==", origin, key)); }},
        {"password Decrypt data", [&] { return errorOf(approvals.decryptData(address, origin, key, key)); }},
        {"password Call contract method",
         [&] { return errorOf(approvals.callContractMethod(address, origin, call, key, address)); }},
        {"send https://dapp.ever:8443 1500",
         [&] {
             return errorOf(approvals.sendMessage(BigInt(1500), true, std::nullopt, std::nullopt, std::nullopt, origin,
                                                  std::nullopt, address, address));
         }},
    };
    // Matched to cases by index, so both arrays must be changed together: the grant and the token
    // answer "Not granted", the five requests that need a password "No password".
    const char *refusals[] = {"Not granted", "Not granted", "No password", "No password", "No password", "No password", "No password"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sheet);
        sheets.opened.clear();
        EXPECT_EQ(cases[i].dismissed(), QString::fromLatin1(refusals[i]));
        // Compares the whole list, so a second sheet for the same request fails too.
        EXPECT_EQ(sheets.opened, QStringList{QString::fromLatin1(cases[i].sheet)});
    }

    // The network sheets are placeholders: closing one answers nothing.
    auto change = follow(approvals.changeNetwork({}, 5, origin));
    sheets.answer(std::nullopt);
    ASSERT_TRUE(change->done);
    // A value is there and it is a null strategy. An empty optional would mean that the request
    // had been refused.
    EXPECT_EQ(change->value, std::optional<SharedStrategy>(nullptr));
    auto add = follow(approvals.addNetwork(QJsonObject{}, origin, false));
    sheets.answer(std::nullopt);
    ASSERT_TRUE(add->done);
    // Built in place so that the outer optional holds an empty inner one; a plain nullopt would
    // make the outer one empty and compare as no answer.
    EXPECT_EQ(add->value, std::optional<std::optional<QJsonObject>>(std::in_place, std::nullopt));
}

// Answers carry what the user gave: the password, the key chosen in the
// send sheet, and a grant that is stored by the time the page hears it.
TEST_F(ApprovalsListenerTest, AnswersCarryThePasswordTheChosenKeyAndAStoredGrant)
{
    // A multisig type, to check that the stored grant names this exact contract kind and not a
    // general one.
    const auto multisig = walletcore::WalletType::make<walletcore::WalletTypeMember::multisig>(
        walletcore::MultisigType::setcodeMultisigWallet24h);
    accounts = std::vector<KeyAccount>{account(7, multisig)};
    std::optional<Permissions> storedWhenAnswered;
    auto completer = approvals.requestPermissions(origin, {Permission::accountInteraction});
    // Reads the store at the moment the answer arrives, not after the pump below. The references
    // it takes stay valid because the test body waits for it.
    [](Completer<Permissions> c, PermissionsService &from, QString at, std::optional<Permissions> &into) -> QCoro::Task<> {
        co_await c.future();
        into = from.getPermissionsForOrigin(at);
    }(completer, permissions, origin, storedWhenAnswered);
    sheets.answer(QStringLiteral("allow"));
    ASSERT_TRUE(pumpedUntilStored(storedWhenAnswered));
    const Permissions expected{std::nullopt, AccountInteraction{account(7).address(), account(7).publicKey,
                                                                 WalletContractType::setcodeMultisigWallet24h}};
    EXPECT_EQ(*storedWhenAnswered, expected) << "account interaction alone leaves basic unset";

    auto signing = follow(approvals.signData(address, "ZGF0YQ==", origin, key));
    sheets.answer(QStringLiteral("secret"));
    ASSERT_TRUE(signing->done);
    // The answer is a variant; std::get throws if it holds another kind of sign input, which fails
    // the test.
    EXPECT_EQ(std::get<walletcore::keystore::SignInputAuthPassword>(*signing->value).password, QStringLiteral("secret"));

    auto sending = follow(approvals.sendMessage(BigInt(1), false, std::nullopt, std::nullopt, std::nullopt, origin,
                                                std::nullopt, address, address));
    sheets.answer(QStringLiteral("secret"));
    ASSERT_TRUE(sending->done);
    // The key comes from the sheet, not from the account that is current in the fixture.
    EXPECT_EQ(sending->value->first, sheets.chosenKey);

    auto adding = follow(approvals.addTip3Token(address, TokenContractAsset{}, origin));
    sheets.answer(QStringLiteral("submit"));
    EXPECT_TRUE(adding->done && adding->error.isEmpty());
}

// The password sheet's rows: the whole origin, and for raw signing what is
// signed and the signature id in use.
TEST_F(ApprovalsListenerTest, PasswordSheetsShowTheWholeOriginAndWhatIsSigned)
{
    FunctionCall call;
    // Markup in a method name must reach the row unchanged; the expected rows below repeat it
    // letter for letter.
    call.method = QStringLiteral("<b>steal</b>");
    const QString k = key.publicKey();
    const QString kRawWarning = QStringLiteral(
        "The page asks to sign these bytes as they are, not a hash of them. They can be the hash of a transaction or "
        "message, and a signature over them lets the page act with your key. Sign only if you trust this site and "
        "know what the data is.");
    const QString kLocalRunNote = QStringLiteral(
        "The wallet sends nothing: the call runs on this device only. The page receives the message signed with your "
        "key and can send it to the network itself.");
    struct Case {
        ApprovalRequest request;
        QString title;
        QList<SheetRow> rows;
    };
    // Rows are compared as whole ordered lists, so a row left out matters as well: the signing
    // that is not raw has no "Data type", and no "Signature id" when none is given.
    const Case cases[] = {
        // Raw bytes are signed as they are: the sheet says in words what
        // that can mean before anything else.
        {ApprovalRequestSignData{origin, address, key, "AAEC/w==", true, 42, {}},
         "Sign data",
         {{"Warning", kRawWarning}, {"Origin", origin}, {"Public key", k}, {"Data", "AAEC/w=="},
          {"Data type", "raw bytes"}, {"Signature id", "42"}}},
        // Data that reads as text is shown as text too.
        {ApprovalRequestSignData{origin, address, key, "ZGF0YQ==", false, std::nullopt, {}},
         "Sign data",
         {{"Origin", origin}, {"Public key", k}, {"Data", "ZGF0YQ=="}, {"Data as text", "data"}}},
        {ApprovalRequestDecryptData{origin, address, key, walletcore::PublicKey(QString(64, QLatin1Char('3'))), {}},
         "Decrypt data",
         {{"Origin", origin}, {"Public key", k}, {"Source public key", QString(64, QLatin1Char('3'))}}},
        {ApprovalRequestCallContractMethod{origin, address, key, address, call, {}, false},
         "Call contract method",
         {{"Origin", origin}, {"Public key", k}, {"Recipient address", address.address()}, {"Method", "<b>steal</b>"}}},
        // A local run sends nothing, but the page gets the signed message.
        {ApprovalRequestCallContractMethod{origin, address, key, address, call, {}, true},
         "Sign a local run",
         {{"Note", kLocalRunNote}, {"Origin", origin}, {"Public key", k}, {"Recipient address", address.address()},
          {"Method", "<b>steal</b>"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const auto sheet = passwordSheetFor(c.request);
        // An assertion and not an expectation, since the lines below dereference the sheet.
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title, c.title);
        EXPECT_EQ(sheet->rows, c.rows);
    }
    // Kinds that are not confirmed with a password yield no sheet description.
    EXPECT_FALSE(passwordSheetFor(ApprovalRequestAddNetwork{}));
}

// A page that fires requests quickly sees one sheet at a time, in order;
// beyond ten open or waiting, its requests are refused at once. Another
// origin's requests still wait their turn. Requests still waiting when
// the listener goes are refused.
TEST_F(ApprovalsListenerTest, SheetsOpenOneAtATimeAndAnOriginMayKeepTenWaiting)
{
    std::vector<std::shared_ptr<Outcome<SignInputAuth>>> calls;
    // Each request signs its own number as data, which later tells whose sheet is open. Requests 0
    // to 9 are kept, one open and nine waiting; 10 and 11 go over the bound.
    for (int i = 0; i < 12; ++i)
        calls.push_back(follow(approvals.signData(address, QString::number(i), origin, key)));
    EXPECT_EQ(sheets.opened.size(), 1);
    EXPECT_EQ(calls[10]->error, QStringLiteral("No password"));
    EXPECT_EQ(calls[11]->error, QStringLiteral("No password"));
    EXPECT_FALSE(calls[9]->done);
    auto other = follow(approvals.signData(address, "other", QStringLiteral("https://other.ever"), key));
    EXPECT_FALSE(other->done) << "another origin has its own bound";
    // Ten of the first origin, the open one included, and one of the other; the two refused
    // requests do not count.
    EXPECT_EQ(listener->pending(), 11);

    for (int i = 0; i < 3; ++i) {
        // Index 2 is the "Data" row, after "Origin" and "Public key". Answering request 0 opens
        // the sheet of request 1 within the same call, so the next round already finds it.
        EXPECT_EQ(sheets.rows.back().at(2).second, QString::number(i)) << "in order";
        sheets.answer(QStringLiteral("pw"));
        EXPECT_TRUE(calls[std::size_t(i)]->done);
    }
    EXPECT_EQ(sheets.mostOpenAtOnce, 1);
    // At this point request 3 has its sheet open, while 4 to 9 and the other origin's request are
    // still waiting.
    listener.reset();
    // The fake sheets outlive the listener, so the sheet of request 3 is still open here and is
    // closed after the listener has gone.
    sheets.answer(std::nullopt);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(calls[std::size_t(i)]->error, QStringLiteral("No password")) << i;
    EXPECT_EQ(other->error, QStringLiteral("No password"));
}

} // namespace
} // namespace quelt::browser
