// The send popup end to end on the program's own core against the network
// in memory: the form reads the wallet's real balance, the details show the
// fee the executor charges for the prepared message, the keystore signs
// with the password typed into the sheet, a second Confirm puts nothing
// more on the wire, and the popup closes half a second after success with
// the result the opener posts.

#include <TransferFixture.h>

#include <WalletAuthRequestModel.h>
#include <WalletSendEverLiveSources.h>
#include <WalletSendEverPageModel.h>
#include <WalletSendEverRepository.h>
#include <WalletSendExternalRepository.h>

#include <AnimationClock.h>
#include <AppThemeProvider.h>
#include <DiContainer.h>
#include <QmlTestHelper.h>
#include <ResolverScope.h>
#include <ThemeController.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>

#include <AbiLoader.h>
#include <NftRepositoryImpl.h>
#include <PasswordKdf.h>
#include <keystore/IKeyStoreStorage.h>
#include <keystore/NativeKeyStore.h>

#include <QJsonDocument>
#include <QQmlContext>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace quelt::kestrom::transfer_test {
namespace {

using namespace quelt::walletsend;
using walletcore::keystore::NativeKeyStore;
using walletcore::keystore::SeedList;

const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kPassword = QStringLiteral("correct horse");
const QString kRecipient = QStringLiteral("0:") + QString(64, QLatin1Char('e'));

// With biometry off and no kinds offered, confirming has to go through the password field of the
// sheet.
class NoBiometry : public kestrom::IBiometryService {
public:
    bool isEnabled() const override { return false; }
    bool isAvailable() const override { return false; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometry() override { co_return {}; }
    QCoro::Task<QString> getKeyPassword(QString, QString) override { co_return QString(); }
};

// The smallest app around the popup: a snack bar scope, a navigator and a home route whose
// rectangle becomes the opener once it is completed. openSend must therefore run after the home
// page exists. A route that closes with undefined is noted as "nothing" and one with a value as
// "result", which lets the test read the outcome from C++.
const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Send.Ever
SnackBarScope {
    id: root
    property var results: []
    property Item opener: null
    function openSend(model) {
        WalletSendEver.open(opener, model).then(value => root.results = root.results.concat([value === undefined ? "nothing" : "result"]))
    }
    Navigator {
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component {
        id: homeRoute
        Route { page: Component { Rectangle { color: "#DDE3EA"; Component.onCompleted: root.opener = this } } }
    }
}
)";

// Joins a real keystore holding one imported key, the network in memory and a QML engine. The
// fixture's clock is handed to the animations, the repository and the page model alike, so time
// passes for them when the test advances it.
class SendPopupOnTheCore : public TransferWithTokens {
protected:
    SendPopupOnTheCore()
    {
        NativeKeyStore::Options options;
        // The cheapest password derivation keeps the test quick.
        options.cost = crypto::PasswordKdf::minimum();
        keyStore = run(NativeKeyStore::create(keyStorage, options));
        const walletcore::keystore::CreateKeyInput input = walletcore::keystore::DerivedKeyCreateInputImport{
            std::nullopt, kPhrase, walletcore::keystore::PasswordExplicit{kPassword}};
        run(keyStore->addKey(walletcore::keystore::signerOf(input),
                             QString::fromUtf8(QJsonDocument(walletcore::keystore::toJson(input)).toJson())));
        const QList<walletcore::keystore::KeyStoreEntry> entries = keyStore->entries();
        // The key pair is derived from the phrase, so the public key is read back as hex and
        // copied into the fixture's Key as bytes. The wallet address is computed from those bytes
        // and has to come after the copy.
        const QByteArray publicKey = QByteArray::fromHex(entries.front().publicKey.toLatin1());
        key.publicKey = walletcore::PublicKey(entries.front().publicKey);
        std::copy(publicKey.begin(), publicKey.end(), key.bytes.begin());
        key.everWallet = walletcore::abi::EverWallet::address(key.bytes);
        // A snapshot taken after the key was added; built earlier, it would not hold that key.
        seedList = SeedList::build({entries.begin(), entries.end()}, std::vector<walletcore::keystore::AccountList>{}, {});

        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(settings.get());
        theme->setThemeMode(ThemeMode::Light);
        helper = std::make_unique<test::QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock, std::chrono::milliseconds(5));
        auto factories = std::make_shared<ViewModelFactories>();
        factories->add(wallet::WalletAuthRequestModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<wallet::WalletAuthRequestModel>([] { return std::optional<QString>(); },
                                                                    std::make_shared<NoBiometry>());
        });
        // Has to be in place before the password sheet opens, because the sheet gets its model
        // from these factories.
        container.registerSingleton<ViewModelFactories>(factories);
        ResolverScope::provide(helper->engine().rootContext(), container);
    }
    ~SendPopupOnTheCore() override
    {
        // Left to the member order, the container would go before the helper, although the
        // engine's root context was given that container. Here the model goes first and the helper
        // next, while the container, the theme and the clock still exist.
        model.reset();
        helper.reset();
    }

    // Wires the real repository to the fixture: fees from the external repository, signatures from
    // the keystore, time from the fake clock. The signer works on its own copy of the seed list,
    // but the NFT callback captures the fixture, so the repository must not be used after the
    // test.
    std::shared_ptr<WalletSendEverRepository> repositoryFor(const KeyAccount &account)
    {
        WalletSendEverRepository::Dependencies deps{
            hub(),
            std::make_shared<WalletSendExternalRepository>(fees),
            WalletSendEverRepository::seedListSigner([list = seedList] { return list; }, *keyStore),
            [this](walletcore::Address nft, walletcore::Address owner, walletcore::Address to,
                   walletcore::Address gasTo) {
                return nfts.prepareNftTransfer(std::move(nft), std::move(owner), std::move(to), std::move(gasTo));
            },
            [] {},
            ntp,
            clock};
        return std::make_shared<WalletSendEverRepository>(std::move(deps), account, kRecipient);
    }

    QQuickItem *item(const QString &name) const
    {
        return test::QmlTestHelper::findBelow(helper->window()->contentItem(), name);
    }
    bool click(const QString &name)
    {
        const bool clicked = helper->click(item(name));
        settle();
        return clicked;
    }
    void settle()
    {
        // Time enough for animations on the fake clock, then the events they cause. Deferred
        // deletes are sent by hand, because objects released with deleteLater() could otherwise
        // outlive the pump and still be found by name.
        clock.advance(std::chrono::milliseconds(300));
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString valueOfRow(const QString &title)
    {
        // Rows are numbered from zero without gaps, so the first missing number ends the search.
        for (int i = 0;; ++i) {
            QQuickItem *row = item(QStringLiteral("detailsRow%1").arg(i));
            if (!row)
                return QStringLiteral("<none>");
            if (row->property("title").toString() == title)
                return row->property("value").toString();
        }
    }

    walletcore::keystore::MemoryKeyStoreStorage keyStorage;
    std::unique_ptr<NativeKeyStore> keyStore;
    SeedList seedList;
    Key key;
    AbiLoader abiLoader;
    NftRepositoryImpl nfts{core, transports, abiLoader};

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<test::QmlTestHelper> helper;
    DiContainer container;
    std::unique_ptr<WalletSendEverPageModel> model;
};

// Walks one transfer from the typed amount to the opener's result, with the balance, the fee and
// the signature produced by real code; a single message may reach the network.
TEST_F(SendPopupOnTheCore, ACoinTransferFromFormToResult)
{
    const walletcore::Address wallet = deployEverWallet(key, "5000000000");
    const KeyAccount account = addAccount(key, wallet);
    // The sources have no balance until the wallet is subscribed, and the form is checked for 5
    // EVER as soon as it opens: 5'000'000'000 at nine decimals.
    run(tonWallets.getWallet(wallet));

    auto contracts = std::make_shared<ValueStream<WalletSendEverLiveSources::TokenList>>();
    auto sources = std::make_shared<WalletSendEverLiveSources>(
        WalletSendEverLiveSources::Dependencies{transports, tonWallets, tokenWallets, contracts, nullptr, {}}, wallet);
    WalletSendEverPageModel::Options options;
    options.recipientName = QStringLiteral("Alice");
    options.clock = &clock;
    model = std::make_unique<WalletSendEverPageModel>(repositoryFor(account), sources, options);
    QSignalSpy results(model->session(), &WalletSendSession::finished);

    ASSERT_NE(helper->load(QString::fromUtf8(kScreen), {}, QSize(1000, 760)), nullptr);
    // Lets the home page complete and set the opener before openSend uses it.
    settle();
    QMetaObject::invokeMethod(helper->rootObject(), "openSend",
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(model.get())));
    settle();
    ASSERT_EQ(model->screen(), QStringLiteral("init"));
    EXPECT_EQ(item(QStringLiteral("walletSendAvailable"))->property("text").toString(),
              QStringLiteral("Available 5 EVER"));

    ASSERT_TRUE(click(QStringLiteral("amountInput")));
    helper->typeText(QStringLiteral("1,5"));
    settle();
    ASSERT_TRUE(click(QStringLiteral("walletSendButton")));
    // A refused preparation stays on the form with loading over, so the wait ends for that too and
    // the next assertion prints the reason.
    ASSERT_TRUE(pumpUntil([&] { return model->screen() != QLatin1String("init") || !model->props().value(QStringLiteral("loading")).toBool(); }));
    settle();
    ASSERT_EQ(model->screen(), QStringLiteral("details")) << model->props().value(QStringLiteral("error")).toString().toStdString();

    // The fee row is the executor's charge for the prepared message.
    const auto *details = std::get_if<state::DetailsTon>(&model->bloc().state());
    ASSERT_NE(details, nullptr);
    EXPECT_GT(details->fees, BigInt(0));
    // The executor computes the fee, so there is no fixed number to expect: the row is compared
    // with the state behind it.
    EXPECT_EQ(valueOfRow(QStringLiteral("Blockchain fee")), QStringLiteral("~") + shownMoney(details->feesMoney));
    EXPECT_EQ(valueOfRow(QStringLiteral("Amount")), QStringLiteral("1.5 EVER"));
    EXPECT_EQ(valueOfRow(QStringLiteral("Service charge")), QStringLiteral("~0.01 EVER"));

    // Confirm with the password typed into the sheet, twice over.
    ASSERT_TRUE(click(QStringLiteral("walletSendConfirm")));
    ASSERT_NE(item(QStringLiteral("walletAuthPasswordField")), nullptr);
    helper->typeText(kPassword);
    helper->pressKey(Qt::Key_Return);
    settle();
    // Goes straight to the model, since the sheet has already taken the password; the flow has to
    // ignore it.
    model->confirm(kPassword);
    // Stops at either end, so a failed send is reported by the screen assertion instead of by a
    // timeout.
    ASSERT_TRUE(pumpUntil([&] { return model->screen() == QLatin1String("success") || model->screen() == QLatin1String("error"); }));
    ASSERT_EQ(model->screen(), QStringLiteral("success"));
    EXPECT_EQ(network.sentMessages(), 1);

    // Half a second later the popup closes and the opener has the result.
    clock.advance(std::chrono::milliseconds(500));
    // One turn closes the popup, the other finishes its fade-out and deletes the page.
    settle();
    settle();
    EXPECT_EQ(item(QStringLiteral("walletSendEverPage")), nullptr);
    ASSERT_EQ(results.count(), 1);
    const auto result = results.at(0).at(0).value<SharedWalletSendResult>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->text().contains(QStringLiteral("1.5 EVER")));
    EXPECT_EQ(helper->rootObject()->property("results").toStringList(), QStringList{QStringLiteral("result")});
}

} // namespace
} // namespace quelt::kestrom::transfer_test
