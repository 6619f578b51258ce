// The TON Connect sheets: links and requests from the wallet layer's
// streams, shown one at a time, answered as the user answers, and the
// views driven through the window as a user would.
#include "TonConnectSheets.h"
#include "DiContainer.h"
#include "ResolverScope.h"

#include "QmlTestHelper.h"

#include <AppThemeProvider.h>
#include <ThemeController.h>

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::browser {
namespace {

using namespace std::chrono_literals;
namespace tc = kestrom::tonconnect;
using test::QmlTestHelper;

// A raw address in workchain 0 whose 64 hex digits are all the same, so raw('a') and raw('b') are
// easy to tell apart. The digit must be a hex one.
QString raw(char digit) { return QStringLiteral("0:") + QString(64, QLatin1Char(digit)); }

// The address in here, dapp.example, differs on purpose from the host that prepare() reports,
// manifests.example, so a test can tell which of the two a sheet shows.
tc::DappManifest manifest()
{
    return tc::DappManifest{QStringLiteral("https://dapp.example"), QStringLiteral("Totally Official Wallet"),
                            QStringLiteral("https://dapp.example/icon.png"), std::nullopt, std::nullopt};
}

// The wallet address is raw('a'), the same account that the fake's account port returns.
tc::TonAppConnectionRemote connection()
{
    return tc::TonAppConnectionRemote{QString(64, QLatin1Char('d')), tc::SessionCrypto::generate(), {},
                                      walletcore::Address(raw('a')), manifest()};
}

// The messages mirror each other: the first has a body and no state init, the second a state init
// and no body, so each flag on the sheet can be checked both ways. Amounts are in nanotons:
// 5000000 is 0.005 TON. The limit is in Unix seconds, and nullopt means there is none.
tc::TransactionPayload twoMessages(std::optional<qint64> validUntil)
{
    tc::TransactionPayload payload;
    payload.messages = {tc::TransactionPayloadMessage{walletcore::Address(raw('b')), QStringLiteral("5000000"),
                                                      QStringLiteral("te6cc-body"), std::nullopt},
                        tc::TransactionPayloadMessage{walletcore::Address(raw('c')), QStringLiteral("7"), std::nullopt,
                                                      QStringLiteral("te6cc-init")}};
    payload.validUntil = validUntil;
    payload.network = tc::TonNetwork::mainnet;
    return payload;
}

// The wallet layer as the sheets see it: its streams, and a record of what
// the sheets asked of it.
struct FakeWallet {
    // The empty value means that no link is pending; the sheets put it back once they have taken
    // one.
    ValueStream<tc::AppLinksData> links{tc::EmptyAppLinksData{}};
    ValueStream<std::optional<tc::TonConnectUiEvent>> requests{std::nullopt};
    // A clock that moves only when a test moves it. It starts at 2023-11-14T22:13:20Z, so the
    // limit 1'700'000'060 used below is one minute ahead.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    std::vector<tc::ConnectQuery> prepared;
    int allowed = 0;
    int rejected = 0;
    std::vector<QString> passwords;
    QList<QUrl> pages;
    bool wrongPassword = false;
    // Why there is no account to connect; none: the account below.
    std::optional<tc::ConnectUnavailable> unavailable;
    std::vector<tc::ConnectUnavailable> refused;

    // The ports hold pointers to the streams and lambdas that capture this, so the fake must stay
    // in place and outlive the sheets. That is why each test declares the wallet first.
    TonConnectWalletPorts ports()
    {
        TonConnectWalletPorts p;
        p.links = &links;
        p.requests = &requests;
        // None of these coroutines awaits anything, and a QCoro task starts at once, so each has
        // finished when its call returns.
        p.prepare = [this](tc::ConnectQuery query) -> QCoro::Task<tc::ConnectPreparation> {
            prepared.push_back(query);
            // The id "bad" picks the failure path; every other id gets the same manifest and host.
            if (query.id == QLatin1String("bad"))
                co_return tc::ConnectLinkFailure::manifestContentError;
            co_return tc::ConnectPrompt{query.id, {}, manifest(), QStringLiteral("manifests.example")};
        };
        p.allow = [this](tc::ConnectPrompt, tc::ConnectAccount) -> QCoro::Task<void> {
            ++allowed;
            co_return;
        };
        p.reject = [this](tc::ConnectPrompt) -> QCoro::Task<void> {
            ++rejected;
            co_return;
        };
        p.refuse = [this](tc::ConnectPrompt, tc::ConnectUnavailable why) -> QCoro::Task<void> {
            refused.push_back(why);
            co_return;
        };
        p.account = [this]() -> QCoro::Task<tc::ConnectAccountLookup> {
            // Read at the time of the call, so a test must set the reason before it sends the
            // link.
            if (unavailable)
                co_return *unavailable;
            co_return tc::ConnectAccount{walletcore::Address(raw('a')), tc::TonNetwork::mainnet,
                                         walletcore::PublicKey(QString(64, QLatin1Char('1'))), QStringLiteral("init"), 4};
        };
        p.signAndSend = [this](tc::TonAppConnectionRemote, tc::TransactionPayload,
                               QString password) -> QCoro::Task<tc::SignedMessage> {
            // Recorded before the throw below, so a wrong attempt is listed as well, and the size
            // of the list tells how often signing was tried.
            passwords.push_back(password);
            // The exception is stored in the task and comes out where the sheets await it.
            if (wrongPassword)
                throw std::runtime_error("wrong password");
            tc::SignedMessage message;
            message.boc = "te6cc-signed";
            co_return message;
        };
        p.now = [this] { return now; };
        p.openPage = [this](QUrl url) { pages << url; };
        return p;
    }

    // Posts the request as the bridge would and returns a completer that shares its state with the
    // one in the event, so the test sees the answer the sheets give.
    kestrom::Completer<std::optional<tc::SignedMessage>> sendTransaction(tc::TransactionPayload payload)
    {
        kestrom::Completer<std::optional<tc::SignedMessage>> completer;
        requests.add(tc::TonConnectUiEvent(tc::TonConnectSendTransactionUiEvent{connection(), payload, completer}));
        return completer;
    }
    void link(const QString &uri)
    {
        // Goes through the real link reader, so the tests cover the parsing too. Every item it
        // yields is posted in turn.
        for (tc::AppLinksData &item : tc::readAppLink(QUrl(uri), tc::AppLinksSettings{}))
            links.add(std::move(item));
    }
};

// Two layers: an empty outer value means nobody has answered yet, an empty inner value means the
// request was declined, and a full one holds the signed message.
std::optional<std::optional<tc::SignedMessage>> answerOf(const kestrom::Completer<std::optional<tc::SignedMessage>> &c)
{
    if (!c.isCompleted())
        return std::nullopt;
    std::optional<std::optional<tc::SignedMessage>> out;
    // Takes parameters instead of captures, because a coroutine does not keep the captures of a
    // temporary lambda alive. The result is written through a pointer to a local, which relies on
    // the await of a completed future going straight through; the check above ensures it is
    // completed.
    [](kestrom::Completer<std::optional<tc::SignedMessage>> completer,
       std::optional<std::optional<tc::SignedMessage>> *into) -> QCoro::Task<> {
        *into = co_await completer.future();
    }(c, &out);
    return out;
}

// arg() fills the lowest-numbered marker, which is %1. The escapes %2F, %3A and %7B look like
// markers 2, 3 and 7 to it, so a second arg() call on this string would damage them. %7B%7D is an
// empty JSON object.
const QString kLink = QStringLiteral("tc://?v=2&id=%1&r=%7B%7D&ret=https%3A%2F%2Fevil.example").arg(QString(64, 'd'));

TEST(TonConnectSheetsTest, AConnectLinkShowsWhoAsksFromWhereAndAllowOrRejectAnswersIt)
{
    FakeWallet wallet;
    TonConnectSheets sheets(wallet.ports());
    wallet.link(kLink);
    // The sheet comes up after the asynchronous prepare and account steps, hence the wait.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return sheets.sheet() == QLatin1String("connect"); }, 5s));
    EXPECT_EQ(sheets.dappName(), QStringLiteral("Totally Official Wallet"));
    // The host is the one prepare() reported, not the address that the manifest gives for itself.
    EXPECT_EQ(sheets.dappHost(), QStringLiteral("manifests.example"));
    // The icon the dApp names goes through the bounded picture loader.
    EXPECT_TRUE(sheets.iconSource().startsWith(QStringLiteral("image://quelt-donate-icon/wr/"))) << sheets.iconSource().toStdString();
    EXPECT_TRUE(sheets.iconSource().endsWith(QStringLiteral("https%3A%2F%2Fdapp.example%2Ficon.png")))
        << sheets.iconSource().toStdString();
    EXPECT_EQ(sheets.account(), raw('a'));
    EXPECT_TRUE(wallet.pages.isEmpty()) << "a return address is never opened";
    EXPECT_EQ(wallet.links.value(), tc::AppLinksData(tc::EmptyAppLinksData{})) << "the link is taken once";
    sheets.allow();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return sheets.sheet().isEmpty(); }, 5s));
    EXPECT_EQ(wallet.allowed, 1);

    // The very same link again: having been taken once must not keep it from opening a new sheet.
    wallet.link(kLink);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return sheets.sheet() == QLatin1String("connect"); }, 5s));
    sheets.reject();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return sheets.sheet().isEmpty(); }, 5s));
    EXPECT_EQ(wallet.rejected, 1);

    // A link whose manifest cannot be read.
    std::vector<QString> notices;
    // Connected after the two good links, so the count of one below belongs to the unreadable
    // manifest alone.
    QObject::connect(&sheets, &TonConnectSheets::notice, [&](const QString &text) { notices.push_back(text); });
    wallet.link(QStringLiteral("tc://?v=2&id=bad&r=%7B%7D"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return notices.size() == 1; }, 5s));
    EXPECT_TRUE(sheets.sheet().isEmpty());
}

// The fake's account lookup returns a reason instead of an account. The sheets then call refuse on
// their own, without a user's act, and keep a sheet that only explains. Allowing on it does
// nothing and rejecting just closes it.
TEST(TonConnectSheetsTest, AWalletThatCannotConnectSaysWhyAndTheDappHearsItWasNotTheUser)
{
    const struct {
        tc::ConnectUnavailable why;
        const char *says;
    } rows[] = {
        {tc::ConnectUnavailable::noTonNetwork, "your wallet is on another network"},
        {tc::ConnectUnavailable::noTonWallet, "your wallet has no TON account"},
    };
    for (const auto &row : rows) {
        FakeWallet wallet;
        wallet.unavailable = row.why;
        TonConnectSheets sheets(wallet.ports());
        wallet.link(kLink);
        // The refusal, not the sheet, is waited for: the dApp gets its answer while the user is
        // still reading.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return wallet.refused.size() == 1; }, 5s)) << row.says;
        EXPECT_EQ(wallet.refused.front(), row.why);
        EXPECT_EQ(wallet.rejected, 0) << "nobody declined: the dApp is not told the user did";
        EXPECT_EQ(wallet.allowed, 0);
        ASSERT_EQ(sheets.sheet(), QStringLiteral("unavailable")) << "the reason stays until the user closes it";
        EXPECT_TRUE(sheets.reason().contains(QLatin1String(row.says))) << sheets.reason().toStdString();
        EXPECT_TRUE(sheets.reason().startsWith(QStringLiteral("Totally Official Wallet"))) << sheets.reason().toStdString();
        sheets.allow();
        EXPECT_EQ(wallet.allowed, 0) << "nothing to allow";
        // Rejecting here is how the user closes the sheet. The dApp already has its answer, so the
        // count of rejections must stay at zero.
        sheets.reject();
        EXPECT_TRUE(sheets.sheet().isEmpty());
        EXPECT_EQ(wallet.rejected, 0);
    }
    // The connector's side: the protocol's wallet-side error, with the words.
    const QJsonObject error = tc::TonConnectConnector::connectError(
        QStringLiteral("4"), 0, tc::TonConnectConnector::refusalMessage(tc::ConnectUnavailable::noTonNetwork));
    // An absent key would give an undefined value, which differs from QJsonValue(0), so this also
    // checks that the code is there.
    EXPECT_EQ(error.value(QStringLiteral("payload")).toObject().value(QStringLiteral("code")), QJsonValue(0));
    EXPECT_EQ(error.value(QStringLiteral("payload")).toObject().value(QStringLiteral("message")),
              QJsonValue(QStringLiteral("The wallet is not on a TON network")));
}

// One TON is 10^9 nanotons. "5000000" padded to nine decimals is 0.005000000, and the trailing
// zeros go, leaving 0.005. Leading zeros go as well: "000100000000" is 0.1. The last row has 39
// digits, more than a 64-bit integer or a double can hold exactly, so the conversion must not pass
// through either.
TEST(TonConnectSheetsTest, AmountsReadInTonWithTheirUnit)
{
    const struct {
        const char *nano;
        const char *shown;
    } rows[] = {{"5000000000", "5 TON"}, {"5000000", "0.005 TON"}, {"7", "0.000000007 TON"}, {"0", "0 TON"},
                {"1234567890123", "1234.567890123 TON"}, {"000100000000", "0.1 TON"},
                {"340282366920938463463374607431768211455", "340282366920938463463374607431.768211455 TON"}};
    for (const auto &row : rows)
        EXPECT_EQ(TonConnectSheets::tonAmountText(QString::fromLatin1(row.nano)), QString::fromLatin1(row.shown))
            << row.nano;
}

TEST(TonConnectSheetsTest, ALinkThatCameBeforeTheSheetsIsShownAndAPageLinkOpensTheBrowser)
{
    FakeWallet wallet;
    // Posted before the sheets exist, so they must look at the value the stream already holds and
    // not just at later ones.
    wallet.link(kLink);
    TonConnectSheets sheets(wallet.ports());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return sheets.sheet() == QLatin1String("connect"); }, 5s));
    // The page opens although a connect sheet is up: such a link does not queue behind it. There
    // is no wait, so it has to happen within the call.
    wallet.link(QStringLiteral("quelt://open?link=https%3A%2F%2Fdapp.example%2Fapp"));
    EXPECT_EQ(wallet.pages, QList<QUrl>{QUrl(QStringLiteral("https://dapp.example/app"))});
}

TEST(TonConnectSheetsTest, ATransactionListsItsMessagesAndThePasswordSignsIt)
{
    FakeWallet wallet;
    TonConnectSheets sheets(wallet.ports());
    // The first request has a limit and the second has none. Both are taken up inside the call,
    // which is why the sheet can be checked at once.
    const auto first = wallet.sendTransaction(twoMessages(1'700'000'060));
    const auto second = wallet.sendTransaction(twoMessages(std::nullopt));
    ASSERT_EQ(sheets.sheet(), QStringLiteral("transaction"));
    // Counts the requests behind the shown one, so two requests give 1.
    EXPECT_EQ(sheets.waiting(), 1) << "one sheet at a time";
    const QVariantList messages = sheets.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toMap().value("address").toString(), raw('b'));
    EXPECT_EQ(messages[0].toMap().value("amount").toString(), QStringLiteral("0.005 TON"));
    EXPECT_TRUE(messages[0].toMap().value("payload").toBool());
    EXPECT_FALSE(messages[0].toMap().value("stateInit").toBool());
    EXPECT_TRUE(messages[1].toMap().value("stateInit").toBool());
    EXPECT_EQ(sheets.network(), QStringLiteral("Mainnet"));
    // 1'700'000'060 is sixty seconds after the fake clock's 22:13:20, shown in UTC whatever the
    // zone of the machine.
    EXPECT_EQ(sheets.validUntil(), QStringLiteral("2023-11-14T22:14:20Z"));
    EXPECT_EQ(sheets.dappHost(), QString()) << "the manifest's own address is not where it came from";

    // A failed signing must leave the request open: the sheet shows an error and stays, and the
    // dApp hears nothing until a later try succeeds or the user declines.
    wallet.wrongPassword = true;
    sheets.approve(QStringLiteral("wrong"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !sheets.busy(); }, 5s));
    EXPECT_FALSE(sheets.error().isEmpty());
    EXPECT_EQ(sheets.sheet(), QStringLiteral("transaction")) << "the password can be typed again";
    EXPECT_FALSE(first.isCompleted());

    wallet.wrongPassword = false;
    sheets.approve(QStringLiteral("right"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return first.isCompleted(); }, 5s));
    const auto answer = answerOf(first);
    // Both layers must be full: answered, and answered with a signature.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->boc, "te6cc-signed");
    EXPECT_EQ(wallet.passwords, (std::vector<QString>{QStringLiteral("wrong"), QStringLiteral("right")}));

    EXPECT_EQ(sheets.sheet(), QStringLiteral("transaction")) << "the waiting one comes next";
    // Rejecting completes the request with an empty inner value, so the outer check passes and the
    // inner one is false.
    sheets.reject();
    const auto declined = answerOf(second);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(*declined);
    EXPECT_TRUE(sheets.sheet().isEmpty());
}

// The limit itself still counts as in time. At 1'700'000'060 the request is signed; one second
// later it is declined with a notice, and the password never reaches the wallet.
TEST(TonConnectSheetsTest, ApprovingAfterTheTimeLimitSignsNothing)
{
    FakeWallet wallet;
    TonConnectSheets sheets(wallet.ports());
    std::vector<QString> notices;
    QObject::connect(&sheets, &TonConnectSheets::notice, [&](const QString &text) { notices.push_back(text); });
    const auto request = wallet.sendTransaction(twoMessages(1'700'000'060));
    // Moves the clock from 1'700'000'000 to exactly the limit.
    wallet.now = wallet.now.addSecs(60);
    sheets.approve(QStringLiteral("pw"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return request.isCompleted(); }, 5s));
    EXPECT_EQ(wallet.passwords.size(), 1u);

    const auto late = wallet.sendTransaction(twoMessages(1'700'000'060));
    // Now 1'700'000'061, one second past the limit the new request carries. The sheets must
    // compare the time on approval, since the request was still valid when it came.
    wallet.now = wallet.now.addSecs(1);
    sheets.approve(QStringLiteral("pw"));
    // Read without a wait: the late request is declined inside approve().
    const auto answer = answerOf(late);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer) << "declined, nothing signed";
    EXPECT_EQ(wallet.passwords.size(), 1u);
    EXPECT_EQ(notices, std::vector<QString>{QStringLiteral("Request timed out")});
}

TEST(TonConnectSheetsTest, BadMessagesSignDataAndRefusalsAreAnsweredWithoutASignature)
{
    FakeWallet wallet;
    TonConnectSheets sheets(wallet.ports());
    std::vector<QString> notices;
    QObject::connect(&sheets, &TonConnectSheets::notice, [&](const QString &text) { notices.push_back(text); });

    // One faulty request. The message is repeated count times, so 0 gives an empty list and 256
    // one that is too long.
    struct Case {
        const char *what;
        QString address;
        QString amount;
        int count;
    };
    // An unreadable address never gets this far: the request's reader
    // refuses it before the bridge asks anyone.
    for (const Case &c : std::vector<Case>{{"a negative amount", raw('b'), QStringLiteral("-1"), 1},
                                           {"a fraction", raw('b'), QStringLiteral("1.5"), 1},
                                           {"no messages", raw('b'), QStringLiteral("1"), 0},
                                           {"too many messages", raw('b'), QStringLiteral("1"), 256}}) {
        tc::TransactionPayload payload;
        for (int i = 0; i < c.count; ++i)
            payload.messages.append(tc::TransactionPayloadMessage{walletcore::Address(c.address), c.amount, {}, {}});
        // The refusal comes while the request is being posted, before a sheet opens, so the answer
        // is there on the next line.
        const auto request = wallet.sendTransaction(payload);
        const auto answer = answerOf(request);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_FALSE(*answer) << c.what;
        EXPECT_TRUE(sheets.sheet().isEmpty()) << c.what;
    }

    kestrom::Completer<std::optional<tc::SignDataResult>> sign;
    wallet.requests.add(tc::TonConnectUiEvent(tc::TonConnectSignDataUiEvent{connection(), {}, sign}));
    EXPECT_EQ(sheets.sheet(), QStringLiteral("signData"));
    // A sign-data sheet can only be turned down: approving leaves the request open and rejecting
    // completes it.
    sheets.approve(QStringLiteral("pw"));
    EXPECT_FALSE(sign.isCompleted()) << "sign-data has no approval";
    sheets.reject();
    EXPECT_TRUE(sign.isCompleted());

    // Drops whatever the cases above announced, so that the comparison below sees the four error
    // events alone.
    notices.clear();
    // The second key carries a detail after the colon and still gives the plain text, so the words
    // must not depend on the whole string being equal.
    for (const char *key : {"invalidNetworkError", "accountNotFound: 0:ab", "operationTimeout", "invalidPublicKeyError"})
        wallet.requests.add(tc::TonConnectUiEvent(tc::TonConnectErrorUiEvent{QString::fromLatin1(key)}));
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("Wrong network"), QStringLiteral("Wallet not found"),
                                             QStringLiteral("Request timed out"), QStringLiteral("Invalid public key")}));
}

// One request is on screen and one is queued. Destroying the sheets must complete both, or whoever
// awaits them would wait forever. The completers are checked right after reset(), so this has to
// happen in the destructor.
TEST(TonConnectSheetsTest, WaitingRequestsAreDeclinedWhenTheSheetsGo)
{
    FakeWallet wallet;
    auto sheets = std::make_unique<TonConnectSheets>(wallet.ports());
    const auto shown = wallet.sendTransaction(twoMessages(std::nullopt));
    const auto queued = wallet.sendTransaction(twoMessages(std::nullopt));
    sheets.reset();
    EXPECT_TRUE(shown.isCompleted());
    EXPECT_TRUE(queued.isCompleted());
}

// The view in a window, driven by clicks and typing.
class TonConnectSheetsViewTest : public ::testing::TestWithParam<ThemeMode> {
protected:
    void SetUp() override
    {
        // The settings live in a temporary directory, so the theme chosen here does not touch the
        // user's own.
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("theme.ini")), QSettings::IniFormat);
        provider = std::make_unique<AppThemeProvider>(settings.get());
        provider->setThemeMode(GetParam());
        // The provider is set before the load, so the view is built in the theme under test.
        ThemeController::useProvider(helper.engine(), provider.get());
        sheets = std::make_unique<TonConnectSheets>(wallet.ports());
        ASSERT_NE(helper.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Browser.TonConnect
Item {
    property alias view: view
    TonConnectSheetsView { id: view; objectName: "view" }
}
)"),
                              {}, QSize(700, 720)),
                  nullptr);
        // The view object exists only after the load, so it starts without sheets and must pick
        // them up when the property changes.
        helper.findObject(QStringLiteral("view"))->setProperty("sheets", QVariant::fromValue(sheets.get()));
    }
    // isVisible() also takes the parents into account, so an item inside a hidden sheet counts as
    // not shown, as does one that is not found.
    bool shown(const QString &name)
    {
        QQuickItem *item = helper.find(name);
        return item && item->isVisible();
    }
    // The theme is part of the name, so the light and dark runs do not overwrite each other's
    // pictures.
    QString shot(const QString &what)
    {
        return helper.saveScreenshot(
            QStringLiteral("tonconnect-%1-%2").arg(what, GetParam() == ThemeMode::Dark ? "dark" : "light"));
    }

    // The order matters, since members are destroyed from the last to the first: the sheets go
    // before the wallet they point into, the engine in helper before the theme provider, the
    // provider before its settings, and the directory last.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> provider;
    QmlTestHelper helper;
    FakeWallet wallet;
    std::unique_ptr<TonConnectSheets> sheets;
};

TEST_P(TonConnectSheetsViewTest, TheUserAllowsAConnectionAndConfirmsATransactionWithThePassword)
{
    wallet.link(kLink);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(QStringLiteral("tonConnectAllow")); }, 5s));
    EXPECT_TRUE(QFileInfo::exists(shot(QStringLiteral("connect"))));
    ASSERT_TRUE(helper.click(QStringLiteral("tonConnectAllow")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return wallet.allowed == 1; }, 5s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown(QStringLiteral("tonConnectSheet")); }, 5s));

    const auto request = wallet.sendTransaction(twoMessages(1'700'000'060));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(QStringLiteral("tonConnectMessage1")); }, 5s));
    EXPECT_TRUE(QFileInfo::exists(shot(QStringLiteral("transaction"))));
    QQuickItem *password = helper.find(QStringLiteral("tonConnectPassword"));
    ASSERT_NE(password, nullptr);
    // The click gives the field the keyboard focus; without it the typed text would go elsewhere.
    ASSERT_TRUE(helper.click(password));
    helper.typeText(QStringLiteral("secret"));
    // Both sheets use this item name for their confirming button, which is why the connect sheet
    // had to be gone first.
    ASSERT_TRUE(helper.click(QStringLiteral("tonConnectAllow")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return request.isCompleted(); }, 5s));
    // Exactly one entry: the text typed in the view reached the wallet unchanged, and one click
    // signed once.
    EXPECT_EQ(wallet.passwords, std::vector<QString>{QStringLiteral("secret")});

    wallet.requests.add(tc::TonConnectUiEvent(tc::TonConnectErrorUiEvent{QStringLiteral("invalidNetworkError")}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(QStringLiteral("tonConnectNotice")); }, 5s));
}

// The signed-in scope makes the sheets' view only when the first sheet or
// notice comes, and that very one shows: a start that gets no link builds
// none of it.
TEST(TonConnectSheetsScopeTest, TheFirstSheetOrNoticeMakesTheViewAndShows)
{
    // One way to cause the first event, and the item that must become visible because of it.
    struct Case {
        const char *what;
        std::function<void(FakeWallet &)> first;
        QString shownItem;
    };
    const std::vector<Case> cases{
        {"a connect link", [](FakeWallet &w) { w.link(kLink); }, QStringLiteral("tonConnectAllow")},
        {"a refused request", [](FakeWallet &w) {
             w.requests.add(tc::TonConnectUiEvent(tc::TonConnectErrorUiEvent{QStringLiteral("invalidNetworkError")}));
         }, QStringLiteral("tonConnectNotice")},
    };
    for (const Case &c : cases) {
        // Made anew for each case, as the view stays once it is built. The declaration order lets
        // the engine go first, then the container with the sheets, then the wallet.
        FakeWallet wallet;
        DiContainer container;
        container.registerSingleton(std::make_shared<TonConnectSheets>(wallet.ports()));
        QmlTestHelper helper;
        // Must come before the load, because the scope looks up the sheets through this context
        // while it is being created.
        ResolverScope::provide(helper.engine().rootContext(), container);
        ASSERT_NE(helper.load(QStringLiteral("qrc:/qt/qml/Quelt/Features/Initialization/AuthorizedUserScope.qml"), {},
                              QSize(1000, 700)),
                  nullptr)
            << c.what;
        EXPECT_EQ(helper.findObject(QStringLiteral("tonConnectSheets")), nullptr) << c.what << ": made at start";
        // The event arrives while no view exists, so the view it brings about must show something
        // that was already there when it was made.
        c.first(wallet);
        EXPECT_TRUE(QmlTestHelper::waitFor(
            [&] {
                QQuickItem *item = helper.find(c.shownItem);
                return item && item->isVisible();
            },
            5s))
            << c.what;
    }
}

// The suffix names the theme instead of an index, so a failing run reads as ".../Dark" or
// ".../Light".
INSTANTIATE_TEST_SUITE_P(Themes, TonConnectSheetsViewTest, ::testing::Values(ThemeMode::Light, ThemeMode::Dark),
                         [](const auto &info) { return info.param == ThemeMode::Dark ? "Dark" : "Light"; });

} // namespace
} // namespace quelt::browser
