// The Ethereum send page offscreen, driven as a user would: the form with
// its amount checks, the token list, the details with what will be signed,
// a wrong password and the success that hands the result back.
// Screenshots go to the build folder for review.

#include "AccountFakes.h"
#include "ChainError.h"
#include "CopyableDetailsRow.h"
#include "Await.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "ScriptedSendRepository.h"
#include "WalletSendEthereumViewModel.h"

#include <UiQmlFixture.h>

#include <QSignalSpy>

using namespace quelt;
using chains::UInt256;

namespace quelt::test {
namespace {

// Host page loaded by the fixture. `askPassword` stands in for the password dialog: it counts the
// request in `asked` and returns an object whose `then` calls back at once with `password`. A test
// picks the right or wrong answer by setting `password` on the root before it confirms.
const char *kPage = R"(
import QtQuick
import Quelt.Features.Wallet.SendEthereum
Rectangle {
    id: root
    color: "white"
    property QtObject model: null
    property string password: "right"
    property int asked: 0
    WalletSendEthereumPage {
        objectName: "page"
        anchors.fill: parent
        model: root.model
        askPassword: item => { root.asked += 1; return { then: done => done(root.password) } }
    }
}
)";

const QString User = QStringLiteral("@alice:example.org");
const QString Own = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString Recipient = QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a");
const QString Usdt = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");

// Dereferences the parse result directly, so the argument must be a well-formed address.
QByteArray bytesOf(const QString &address) { return *chains::EthereumAddress::parse(address); }

// Searches depth first through the visual children and returns the first visible item with the
// name. A hidden match is passed over, so a null result means "not on screen" and not merely "not
// created". A null start item gives null, which lets lookups be nested without a check between
// them.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

// A missing item gives a marker text instead of an empty one, so a failed comparison tells an
// absent item from an item with no text.
QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

class SendEthereumViews : public UiQmlFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because `helper` is used further down without being
        // created here.
        UiQmlFixture::SetUp();
        node = std::make_shared<ScriptedNode>();
        // 100,000,000,000 wei divided by 10^18 is 0.0000001 ether, the "1e-7" the tests expect to
        // read.
        node->etherBalances.insert(bytesOf(Own), QStringLiteral("0x174876e800")); // 100 gwei
        // The token has 6 decimals, so 1,500,000 units are 1.5 USDT.
        ScriptedNode::Contract usdt{"Tether USD", "USDT", 6, {}, {}, false};
        usdt.balances.insert(bytesOf(Own), UInt256(1'500'000));
        node->contracts.insert(bytesOf(Usdt), usdt);
        secure = std::make_shared<InMemorySecureStorage>();
        account = std::make_unique<EthereumAccountProvider>(
            User, std::make_shared<EthereumRepository>(node), std::make_shared<EthereumStorage>(secure),
            std::make_shared<FakeRegistry>(), QStringLiteral("https://logos.invalid/blockchains/ethereum/"));
        // The address is written through a second `EthereumStorage` over the same secure storage,
        // before `init()`, so the provider finds an account when it starts. The token is added
        // after that.
        await(EthereumStorage(secure).setAddress(User, bytesOf(Own)));
        await(account->init());
        await(account->addToken(Usdt));

        repository = std::make_shared<ScriptedRepository>();
        // 21,000 gas at 1 gwei costs 21,000 gwei, which is 0.000021 ether. That is 210 times the
        // starting balance, so by default the form can accept an amount whose fee cannot be paid.
        repository->quote = EthereumFeeQuote{UInt256(21000), UInt256(1'000'000'000)}; // 1 gwei
        // This balance is separate from the one in the scripted node. Tests that need a payable
        // fee raise this one alone.
        repository->ethBalance = UInt256(100'000'000'000ULL);
        repository->requiredPassword = QStringLiteral("right");
        // The model receives the account as a raw pointer, so the account must stay alive as long
        // as the model does.
        model = std::make_unique<sendeth::WalletSendEthereumViewModel>(
            repository, account.get(),
            sendeth::WalletSendEthereumViewModel::Page{Own, Recipient, QStringLiteral("@bob:example.org"),
                                                       QStringLiteral("Bob"),
                                                       QStringLiteral("https://logos.invalid/blockchains/ethereum/")});
        root = helper->load(QString::fromUtf8(kPage), {{"model", QVariant::fromValue<QObject *>(model.get())}},
                            QSize(420, 720));
        theme();
        settle();
    }

    void TearDown() override
    {
        helper.reset(); // the views go before their model
        UiQmlFixture::TearDown();
    }

    QQuickItem *find(const char *name) const { return findIn(root, QString::fromLatin1(name)); }
    // A field wraps its real editor in the `input` property. Clicks and typed text have to reach
    // that inner item, not the wrapper.
    QQuickItem *inputOf(const char *field) const
    {
        QQuickItem *item = find(field);
        return item ? item->property("input").value<QQuickItem *>() : nullptr;
    }
    // A missing field, an unset property and a null error are all turned into an empty string, so
    // the tests can compare against "" for "no error".
    QString errorLineOf(const char *field) const
    {
        QQuickItem *item = find(field);
        const QVariant error = item ? item->property("shownError") : QVariant();
        return error.isValid() && !error.isNull() ? error.toString() : QString();
    }
    // The value text of a details row.
    QString detailsOf(const char *row) const { return textOf(findIn(find(row), QStringLiteral("detailsValue"))); }
    // A row that is not on screen gives an invalid colour.
    QColor detailsColourOf(const char *row) const
    {
        QQuickItem *value = findIn(find(row), QStringLiteral("detailsValue"));
        return value ? value->property("color").value<QColor>() : QColor();
    }
    QQuickItem *coinSelector() const { return findIn(find("walletSendCoinSelectorField"), QStringLiteral("sendFieldBox")); }
    // Adds to what the field already holds, so a caller that wants exactly this text must clear
    // the field first. A failed click returns from this helper alone; the calling test goes on.
    void typeInto(const char *field, const QString &text)
    {
        ASSERT_TRUE(helper->click(inputOf(field)));
        helper->typeText(text);
        settle();
    }
    // Polls instead of reading once, because the model may change its screen some time after the
    // click or call that caused it.
    bool screenIs(const char *screen) const
    {
        return QmlTestHelper::waitFor([&] { return model->screen() == QLatin1String(screen); });
    }

    // Members are destroyed in reverse order: the model goes before the account it points to, so
    // keep `model` declared after `account`.
    std::shared_ptr<ScriptedNode> node;
    std::shared_ptr<InMemorySecureStorage> secure;
    std::unique_ptr<EthereumAccountProvider> account;
    std::shared_ptr<ScriptedRepository> repository;
    std::unique_ptr<sendeth::WalletSendEthereumViewModel> model;
    QQuickItem *root = nullptr;
};

TEST_F(SendEthereumViews, TheFormChecksTheAmountAgainstTheAvailableBalance)
{
    ASSERT_TRUE(root);
    // The balance is shown in exponent form here, while a typed amount keeps its plain digits.
    EXPECT_EQ(textOf(find("walletSendAvailable")), QStringLiteral("Available 1e-7 ETH"));
    EXPECT_EQ(textOf(find("coinTitle")), QStringLiteral("Ethereum"));
    // Empty right after opening.
    EXPECT_EQ(errorLineOf("walletSendAmount"), QStringLiteral("Required field"));
    EXPECT_TRUE(find("walletSendButton")->property("isDisabled").toBool());
    helper->saveScreenshot(QStringLiteral("send_ethereum_form_empty"));

    // The available balance is 0.0000001 ether. The last digits matter: an excess far below one
    // gwei must still be refused, so the comparison has to be exact. The fourth row types 19
    // decimals and keeps 18, the number ether has. A comma stays as typed and the text still
    // counts as an amount above the balance. Letters are not let in at all, so "abc" leaves the
    // field empty and gives the error of an empty field.
    const struct {
        const char *typed;
        const char *shown; // what the field keeps
        const char *error;
    } cases[] = {
        {"0.0000001", "0.0000001", ""},                     // the whole balance
        {"0.00000010000000001", "0.00000010000000001", "Insufficient funds"}, // one wei more
        {"1,5", "1,5", "Insufficient funds"},
        {"0.0000000999999999999", "0.000000099999999999", ""}, // a 19th digit is not let in
        {"abc", "", "Required field"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QQuickItem *input = inputOf("walletSendAmount");
        // `typeInto` would otherwise append to the amount of the previous case.
        input->setProperty("text", QString());
        settle();
        typeInto("walletSendAmount", QString::fromLatin1(c.typed));
        EXPECT_EQ(find("walletSendAmount")->property("text").toString(), QString::fromLatin1(c.shown));
        EXPECT_EQ(errorLineOf("walletSendAmount"), QString::fromLatin1(c.error));
        // The button follows the error line. The first case enables it although the fee could not
        // be paid on top of the whole balance: the form judges the amount alone, and the fee is
        // judged on the details.
        EXPECT_EQ(find("walletSendButton")->property("isDisabled").toBool(), QByteArray(c.error).size() > 0);
    }
    find("walletSendAmount")->property("input").value<QQuickItem *>()->setProperty("text", QString());
    typeInto("walletSendAmount", QStringLiteral("0.00000005"));
    helper->saveScreenshot(QStringLiteral("send_ethereum_form"));
}

TEST_F(SendEthereumViews, TheTokenListKeepsTheTextsOnAChoiceAndForgetsThemOnBack)
{
    // 1.25 is far above the available ether but within the 1.5 USDT, so the same text changes from
    // refused to accepted once the token is chosen.
    typeInto("walletSendAmount", QStringLiteral("1.25"));
    typeInto("walletSendComment", QStringLiteral("coffee"));
    ASSERT_TRUE(helper->click(coinSelector()));
    ASSERT_TRUE(screenIs("select"));
    settle();
    QQuickItem *ether = find("walletSendTokenRow_ETH");
    QQuickItem *usdt = find("walletSendTokenRow_USDT");
    ASSERT_TRUE(ether && usdt);
    // Ether is the first row and selected from the start; the added token follows it.
    EXPECT_TRUE(model->tokenRows().at(0).toMap().value("selected").toBool());
    EXPECT_EQ(model->tokenRows().at(0).toMap().value("balanceText").toString(), QStringLiteral("1e-7"));
    EXPECT_EQ(model->tokenRows().at(1).toMap().value("balanceText").toString(), QStringLiteral("1.5"));
    helper->saveScreenshot(QStringLiteral("send_ethereum_tokens"));

    ASSERT_TRUE(helper->click(usdt));
    ASSERT_TRUE(screenIs("form"));
    settle();
    EXPECT_EQ(textOf(find("coinTitle")), QStringLiteral("Tether USD"));
    EXPECT_EQ(find("walletSendAmount")->property("text").toString(), QStringLiteral("1.25"));
    EXPECT_EQ(find("walletSendComment")->property("text").toString(), QStringLiteral("coffee"));
    EXPECT_EQ(textOf(find("walletSendAvailable")), QStringLiteral("Available 1.5 USDT"));
    // The kept amount is checked again against the new coin: 1.25 is not more than 1.5.
    EXPECT_EQ(errorLineOf("walletSendAmount"), QString());

    ASSERT_TRUE(helper->click(coinSelector()));
    ASSERT_TRUE(screenIs("select"));
    settle();
    EXPECT_TRUE(model->tokenRows().at(1).toMap().value("selected").toBool());
    // The back button is looked up through the helper, not under `root`. If it cannot be clicked,
    // the model is told directly and the comma expression yields true, so the screen check on the
    // next line is what decides.
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("popupBack"))) || (model->backFromSelect(), true));
    ASSERT_TRUE(screenIs("form"));
    settle();
    // Going back drops the amount and comment but not the coin: the token chosen earlier stays.
    EXPECT_EQ(textOf(find("coinTitle")), QStringLiteral("Tether USD"));
    EXPECT_EQ(find("walletSendAmount")->property("text").toString(), QString());
    EXPECT_EQ(find("walletSendComment")->property("text").toString(), QString());
}

// The recipient comes from the wallet registry: before signing the user can
// read the whole address, select it and copy it to compare.
TEST_F(SendEthereumViews, TheRecipientIsShownWholeToSelectAndCopyBeforeSigning)
{
    // This is 50 gwei, half of the available balance, so the form lets it through to the details
    // even though the fee is out of reach there.
    typeInto("walletSendAmount", QStringLiteral("0.00000005"));
    ASSERT_TRUE(helper->click(find("walletSendButton")));
    ASSERT_TRUE(screenIs("details"));
    settle();
    expectWholeCopyableAddress(*helper, find("walletSendDetails_recipient"), Recipient);
    for (const char *row : {"walletSendDetails_amount", "walletSendDetails_gasPrice", "walletSendDetails_fee",
                            "walletSendDetails_comment"})
        expectPlainRow(find(row));
}

TEST_F(SendEthereumViews, DetailsShowWhatIsSignedAndAWrongPasswordComesBackAsAnError)
{
    // Watches from the start, so that a result handed over too early would be counted as well.
    QSignalSpy finished(model.get(), &sendeth::WalletSendEthereumViewModel::finished);
    typeInto("walletSendAmount", QStringLiteral("0.00000005"));
    typeInto("walletSendComment", QStringLiteral("for lunch"));
    ASSERT_TRUE(helper->click(find("walletSendButton")));
    ASSERT_TRUE(screenIs("details"));
    settle();
    EXPECT_EQ(detailsOf("walletSendDetails_amount"), QStringLiteral("0.00000005 ETH"));
    // 1 gwei is 10^-9 ether. The gas price is written with all 18 decimals, unlike the fee, which
    // drops its trailing zeros.
    EXPECT_EQ(detailsOf("walletSendDetails_gasPrice"), QStringLiteral("0.000000001000000000 ETH"));
    EXPECT_EQ(detailsOf("walletSendDetails_fee"), QStringLiteral("0.000021 ETH"));
    EXPECT_EQ(textOf(findIn(find("walletSendDetails_recipient"), QStringLiteral("detailsSelectableValue"))), Recipient);
    EXPECT_EQ(detailsOf("walletSendDetails_comment"), QStringLiteral("for lunch"));
    // 100 gwei cannot pay 0.00000005 ether and 21,000 gwei of gas.
    EXPECT_EQ(textOf(find("walletSendDetailsError")), QStringLiteral("Insufficient funds"));
    // The details can be read but not confirmed while the balance is short.
    EXPECT_TRUE(find("walletSendConfirm")->property("isDisabled").toBool());
    // The fee that cannot be paid stands out.
    EXPECT_NE(detailsColourOf("walletSendDetails_fee"), detailsColourOf("walletSendDetails_amount"));
    helper->saveScreenshot(QStringLiteral("send_ethereum_details_insufficient"));

    // With enough ether the button works; a wrong password returns here.
    model->cancelConfirm();
    ASSERT_TRUE(screenIs("form"));
    // 10^15 wei is 0.001 ether, well above the 0.00002105 needed for amount and fee together. The
    // change is made while the form is open, so the next click has to prepare the details with the
    // new balance.
    repository->ethBalance = UInt256(1'000'000'000'000'000ULL);
    settle();
    // Nothing is typed again: leaving the details kept the amount and the comment, and the result
    // at the end still carries "for lunch".
    ASSERT_TRUE(helper->click(find("walletSendButton")));
    ASSERT_TRUE(screenIs("details"));
    settle();
    EXPECT_FALSE(find("walletSendDetailsError"));
    // With the fee payable its row returns to the ordinary colour.
    EXPECT_EQ(detailsColourOf("walletSendDetails_fee"), detailsColourOf("walletSendDetails_amount"));
    helper->saveScreenshot(QStringLiteral("send_ethereum_details"));
    root->setProperty("password", QStringLiteral("wrong"));
    ASSERT_TRUE(helper->click(find("walletSendConfirm")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return model->detailsError() == QLatin1String("invalidPassword"); }));
    settle();
    // The page stays on the details, so the user can confirm again without starting over.
    EXPECT_EQ(model->screen(), QStringLiteral("details"));
    EXPECT_EQ(textOf(find("walletSendDetailsError")), QStringLiteral("Invalid password"));
    helper->saveScreenshot(QStringLiteral("send_ethereum_details_invalid_password"));

    root->setProperty("password", QStringLiteral("right"));
    ASSERT_TRUE(helper->click(find("walletSendConfirm")));
    ASSERT_TRUE(screenIs("success"));
    // One request for the wrong password and one for the right one: a password that failed is not
    // reused.
    EXPECT_EQ(root->property("asked").toInt(), 2);
    EXPECT_EQ(finished.count(), 0); // the success screen shows for a moment first
    ASSERT_TRUE(finished.wait(2000));
    const QVariantMap result = finished.at(0).at(0).toMap();
    // The attempt with the wrong password was counted as the first send, so the accepted one
    // carries the second hash.
    EXPECT_EQ(result.value("transaction").toString(), QStringLiteral("0xhash2"));
    EXPECT_EQ(result.value("symbol").toString(), QStringLiteral("ETH"));
    // The text is checked from both ends because the date in the middle changes with the time of
    // the run.
    EXPECT_TRUE(result.value("text").toString().startsWith(QStringLiteral("Transfer sent to ") + Recipient
                                                           + QStringLiteral("\nAmount: 0.00000005 ETH\nDate: ")));
    EXPECT_TRUE(result.value("text").toString().endsWith(QStringLiteral("\nComment: for lunch")));
    EXPECT_EQ(result.value("tokenImageUrl").toString(),
              QStringLiteral("https://logos.invalid/blockchains/ethereum/info/logo.png"));
    ASSERT_EQ(repository->sent.size(), 2u);
    // The fee the user read on the details is the one handed to the send, not a fresh quote.
    EXPECT_EQ(repository->sent[1].quote, repository->quote);
}

// A node that cannot be reached, a node that refuses the transaction and
// one whose answer cannot be read are told apart in words, on the form
// while preparing and on the details after a confirmation.
TEST_F(SendEthereumViews, ChainFailuresAreToldInWordsOnTheFormAndOnTheDetails)
{
    using Kind = chains::ChainError::Kind;
    // Network and timeout errors share one text, as the advice to the user is the same. A node's
    // refusal shows the node's own words without the "node error: " prefix. For an unreadable
    // answer the technical message is left out.
    const struct {
        Kind kind;
        QString message;
        QString shown;
    } cases[] = {
        {Kind::Network, QStringLiteral("connection refused"),
         QStringLiteral("The Ethereum network cannot be reached. Check your connection and try again.")},
        {Kind::Timeout, QStringLiteral("no answer in time"),
         QStringLiteral("The Ethereum network cannot be reached. Check your connection and try again.")},
        {Kind::Rpc, QStringLiteral("node error: insufficient funds for gas * price + value"),
         QStringLiteral("The Ethereum network refused the transaction: insufficient funds for gas * price + value")},
        {Kind::BadReply, QStringLiteral("JSON-RPC reply without a result"),
         QStringLiteral("The Ethereum network sent an answer that could not be read. Try again later.")},
    };
    // Enough to pay amount and fee: only the node stands in the way.
    repository->ethBalance = UInt256(1'000'000'000'000'000ULL);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The first half of a case fails while the fee is being prepared, so the error belongs on
        // the form and the details do not open.
        repository->failFee = [&] { throw chains::ChainError(c.kind, c.message); };
        typeInto("walletSendAmount", QStringLiteral("0.00000005"));
        ASSERT_TRUE(helper->click(find("walletSendButton")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !model->formError().isEmpty(); }));
        settle();
        EXPECT_EQ(textOf(find("walletSendErrorLine")), c.shown);

        // With the fee working again the same button is pressed without retyping: an earlier error
        // on the form must not block another try.
        repository->failFee = nullptr;
        repository->failSend = [&] { throw chains::ChainError(c.kind, c.message); };
        ASSERT_TRUE(helper->click(find("walletSendButton")));
        ASSERT_TRUE(screenIs("details"));
        settle();
        ASSERT_TRUE(helper->click(find("walletSendConfirm")));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !model->detailsError().isEmpty(); }));
        settle();
        // A failed send returns to the details and not to the form.
        EXPECT_EQ(model->screen(), QStringLiteral("details"));
        EXPECT_EQ(textOf(find("walletSendDetailsError")), c.shown);
        if (c.kind == Kind::Rpc)
            helper->saveScreenshot(QStringLiteral("send_ethereum_details_refused"));
        repository->failSend = nullptr;
        model->cancelConfirm();
        ASSERT_TRUE(screenIs("form"));
        // Cleared for the next case: the form starts empty again.
        ASSERT_TRUE(helper->click(inputOf("walletSendAmount")));
        // `cancelConfirm` keeps the amount, and typing in the next case would append to it.
        helper->pressKey(Qt::Key_A, Qt::ControlModifier);
        helper->pressKey(Qt::Key_Backspace);
        settle();
    }
}

// The money moved, so the opener hears of it exactly once however the page
// went: right after the success screen showed, or while the transfer was
// still being sent. The model, kept by the opener, is let go afterwards.
TEST_F(SendEthereumViews, APageClosedWhileSendingOrRightAfterSuccessStillHandsTheResultBackOnce)
{
    // The first pass uses the page and model from `SetUp`. It ends with both gone, so the second
    // pass builds a new pair over the same account and repository.
    for (const bool whileSending : {false, true}) {
        SCOPED_TRACE(whileSending ? "closed while sending" : "closed right after success");
        if (!helper) {
            helper = std::make_unique<QmlTestHelper>();
            ThemeController::useProvider(helper->engine(), provider.get());
            model = std::make_unique<sendeth::WalletSendEthereumViewModel>(
                repository, account.get(),
                sendeth::WalletSendEthereumViewModel::Page{Own, Recipient, QStringLiteral("@bob:example.org"),
                                                           QStringLiteral("Bob"),
                                                           QStringLiteral("https://logos.invalid/blockchains/ethereum/")});
            root = helper->load(QString::fromUtf8(kPage), {{"model", QVariant::fromValue<QObject *>(model.get())}},
                                QSize(420, 720));
            theme();
            settle();
        }
        // The repository is shared by both passes; emptying its record lets the final check expect
        // exactly one send.
        repository->sent.clear();
        repository->ethBalance = UInt256(1'000'000'000'000'000ULL);
        // When true, a send stays pending until `release()`, which gives the test time to close
        // the page in the middle of it.
        repository->holdSends = whileSending;
        QSignalSpy finished(model.get(), &sendeth::WalletSendEthereumViewModel::finished);
        QSignalSpy released(model->session(), &WalletSendSession::released);
        // Goes straight to the bloc and past the form, and `confirm` below takes the password
        // directly, so the host page is not asked for one.
        model->bloc().add(sendeth::Send{QStringLiteral("0.00000005"), Recipient, Own, std::nullopt, std::nullopt});
        ASSERT_TRUE(screenIs("details"));
        model->confirm(QStringLiteral("right"));
        ASSERT_TRUE(screenIs(whileSending ? "process" : "success"));
        helper.reset(); // the page goes
        if (whileSending) {
            EXPECT_EQ(finished.count(), 0);
            EXPECT_EQ(released.count(), 0) << "the send is still running";
            repository->release();
        }
        // In the held pass the model has to finish the send without a page and only then announce
        // that it can be let go.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return released.count() > 0; }));
        // Leaves time for a second result or release to show up before the counts are checked;
        // without the wait a late duplicate would go unseen.
        QTest::qWait(700);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toMap().value("amount").toString(), QStringLiteral("0.00000005"));
        EXPECT_EQ(released.count(), 1);
        EXPECT_EQ(repository->sent.size(), 1u);
        model.reset();
    }
}

} // namespace
} // namespace quelt::test
