// Importing a wallet as a user does it, in the import popup offscreen, over
// the program's real services: the test homeserver checks the password and
// carries the blockchain extension (which verifies each binding proof), the
// wallet layer runs on a loopback network, and the account's key backup was
// set up on another device.

#include "WalletLayerOnHomeserver.h"

#include <PopupsQmlFixture.h>
#include <QtGTestPrinters.h>

#include <CryptoUtil.h>
#include <LogCapture.h>
#include <MatrixCredentialsCryptoUtils.h>
#include <SynapseStorageRepository.h>
#include <WalletAuthRequester.h>
#include <WalletEntryFlow.h>
#include <WalletCreateSeedModel.h>
#include <WalletScreenModel.h>

#include <ResolverScope.h>
#include <ViewModelFactories.h>
#include <startup/BiometryService.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');
const QStringList OtherPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
        .split(u' ');

class WalletAddOnTheHomeserver : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        beforeStart();
        const QString failed = layer.start(QStringLiteral("walletadd"));
        if (!failed.isEmpty())
            GTEST_SKIP() << failed.toStdString();
        flows = layer.app.resolveOrNull<wallet::IWalletEntryFlows>();
        ASSERT_TRUE(flows) << "the wallet layer registered no add flows";
        auto factories = std::make_shared<ViewModelFactories>();
        wallet::WalletCreateSeedModel::registerFactory(*factories);
        layer.app.registerSingleton<ViewModelFactories>(factories);
        ResolverScope::provide(helper->engine().rootContext(), layer.app);
        QGuiApplication::clipboard()->clear();
    }
    // Device settings the wallet layer reads when it starts.
    virtual void beforeStart() {}
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The import or create popup over the window, as the onboarding's
    // Import and Create open them.
    void openImport() { open("showAdd", QStringLiteral("walletAddSeed")); }
    void openCreate() { open("showCreate", QStringLiteral("walletCreateSeed")); }
    void open(const char *entry, const QString &firstStep)
    {
        QString source = QStringLiteral("import Quelt.Features.Wallet.Entry\n") + QString::fromUtf8(kPopupScreenQml);
        ASSERT_NE(helper->load(source, {}, QSize(1000, 760)), nullptr);
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        flow = QLatin1String(entry) == QLatin1String("showAdd") ? flows->makeAddFlow() : flows->makeCreateFlow();
        QVariant route;
        QMetaObject::invokeMethod(wallet::walletEntryOf(helper->engine()), entry, Q_RETURN_ARG(QVariant, route),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(item(QStringLiteral("home")))),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(flow.get())), Q_ARG(QVariant, QVariant()));
        settle();
        ASSERT_NE(item(firstStep), nullptr);
    }

    void enterPhrase(const QStringList &words)
    {
        QGuiApplication::clipboard()->setText(words.join(u' '));
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddSeedPaste"))));
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddSeedContinue"))));
        settle();
        ASSERT_NE(item(QStringLiteral("walletAddPassword")), nullptr);
    }

    // Replaces the password field's text and submits it.
    void submitPassword(const QString &password)
    {
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletPasswordField"))));
        helper->pressKey(Qt::Key_A, Qt::ControlModifier);
        helper->pressKey(Qt::Key_Backspace);
        helper->typeText(password);
        ASSERT_TRUE(helper->click(item(QStringLiteral("walletPasswordContinue"))));
    }

    // Runs the program until `done`, the popup's transitions included.
    bool until(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
    {
        return QmlTestHelper::waitFor([&] {
            clock.advance(50ms);
            return done();
        }, limit);
    }
    bool idleOnPassword() { return flow->step() == QLatin1String("password") && !flow->checking(); }
    QString passwordError()
    {
        QQuickItem *field = item(QStringLiteral("walletPasswordField"));
        return field ? field->property("currentErrorText").toString() : QStringLiteral("<no field>");
    }
    QString textOf(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool popupOpen()
    {
        return item(QStringLiteral("walletAddPage")) != nullptr || item(QStringLiteral("walletCreatePage")) != nullptr;
    }
    bool keyHeld(const QStringList &words)
    {
        const QString key = CryptoUtil::getKeyPair(words).publicKey;
        const auto &list = layer.hub->accountsStorage().accounts();
        return list && std::any_of(list->cbegin(), list->cend(),
                                   [&](const auto &account) { return account.tonWallet.publicKey.publicKey() == key; });
    }

    WalletLayerOnHomeserver layer;
    std::shared_ptr<wallet::IWalletEntryFlows> flows;
    std::unique_ptr<wallet::WalletEntryFlow> flow;
};

// Refusals keep the words for another try; the right password adds the key,
// binds its address with a proof the extension verifies, stores the chat
// login sealed under the phrase, opens the key backup with the key kept on
// this computer (and keeps that key on the homeserver too) and closes the
// popup, leaving the user's devices as they were.
TEST_F(WalletAddOnTheHomeserver, ImportProvesThePasswordBindsTheAddressAndOpensTheBackup)
{
    LogCapture log;
    const QStringList devicesBefore = layer.devices();
    openImport();
    enterPhrase(Phrase);

    struct Refusal {
        const char *name;
        std::function<void()> arrange;
        QString password;
        QString shown;
    };
    const std::vector<Refusal> refusals{
        {"wrong password", [] {}, QStringLiteral("not the password"), QStringLiteral("Invalid password")},
        {"rate limited",
         [this] {
             layer.server->failNext(QStringLiteral("POST"), QStringLiteral("/login$"), 429,
                                    {{"errcode", "M_LIMIT_EXCEEDED"}, {"error", "Too many requests"},
                                     {"retry_after_ms", 2000}});
         },
         layer.user.password, QStringLiteral("Too many requests. Try again later")},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        refusal.arrange();
        submitPassword(refusal.password);
        ASSERT_TRUE(until([&] { return idleOnPassword() && flow->invalidPassword(); }));
        EXPECT_EQ(passwordError(), refusal.shown);
        EXPECT_EQ(flow->seed(), Phrase) << "the words stay for another try";
        EXPECT_FALSE(keyHeld(Phrase));
    }

    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return !popupOpen(); })) << flow->step().toStdString() << " " << flow->error().toStdString();

    // The key's account becomes the current one, and that is the address
    // bound.
    ASSERT_TRUE(until([&] { return layer.provider->currentAccount().has_value(); }));
    const QString address = layer.provider->currentAccount()->address().toRaw();
    const auto binding = layer.extension.binding(layer.user.userId);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->address, address);
    EXPECT_EQ(binding->publicKey, CryptoUtil::getKeyPair(Phrase).publicKey);
    EXPECT_EQ(layer.extension.rejectedProofs(), 0);

    // The chat login, sealed under the phrase.
    const auto secrets = layer.extension.secrets(layer.user.userId);
    ASSERT_TRUE(secrets);
    const QJsonObject document = QJsonDocument::fromJson(*secrets).object();
    const auto pair = CryptoUtil::getKeyPair(Phrase);
    EXPECT_EQ(document.value("auth_key").toString(), CryptoUtil::encryptPublicKey(pair));
    const MatrixCredentials login = MatrixCredentialsCryptoUtils::decodeCredentials(document.value("auth").toString(), pair);
    EXPECT_EQ(login.userId, layer.user.userId);
    EXPECT_EQ(login.userPassword, layer.user.password);

    // The backup is open on this device, and its key is on the homeserver
    // now, sealed under the phrase.
    EXPECT_TRUE(layer.programDeviceCrossSigned());
    const auto kept = layer.extension.setting(layer.user.userId, QStringLiteral("matrix_encryption"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(SynapseStorageRepository::decrypt(SynapseStorageRepository::secretKeyText(Phrase), QString::fromUtf8(*kept)),
              layer.recoveryKey);

    // Three password checks, no device left behind.
    EXPECT_EQ(layer.devices(), devicesBefore);

    // No log line holds the password, the recovery key or a word of the
    // phrase (the words short enough to occur in ordinary text aside).
    const QString logged = log.texts().join(u'\n');
    ASSERT_TRUE(logged.contains(QStringLiteral("Start unlocking..."))) << "the log was captured";
    EXPECT_FALSE(logged.contains(layer.user.password));
    EXPECT_FALSE(logged.contains(layer.recoveryKey));
    for (const QString &word : Phrase) {
        if (word.size() >= 5) {
            EXPECT_FALSE(logged.contains(word, Qt::CaseInsensitive)) << word.toStdString();
        }
    }
}

// Another Ever Wallet account in the wallet: the notice says so, and
// Continue goes on to store the chat login.
TEST_F(WalletAddOnTheHomeserver, OtherAccountsShowTheNoticeAndContinueGoesOn)
{
    await(layer.hub->seedKeys().addSeed(QStringLiteral("Earlier"), QStringLiteral("pw"), OtherPhrase));
    openImport();
    enterPhrase(Phrase);
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("notice"); }))
        << flow->step().toStdString() << " " << flow->error().toStdString();
    settle();
    EXPECT_TRUE(flow->everAccounts());
    EXPECT_EQ(textOf(QStringLiteral("walletAddNoticeTitle")), QStringLiteral("All set"));
    EXPECT_EQ(textOf(QStringLiteral("walletAddNoticeDescription")), QStringLiteral("You can continue"));
    EXPECT_FALSE(layer.extension.secrets(layer.user.userId)) << "nothing stored before Continue";
    ASSERT_TRUE(layer.extension.binding(layer.user.userId));

    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddNoticeContinue"))));
    ASSERT_TRUE(until([&] { return !popupOpen(); })) << flow->step().toStdString();
    EXPECT_TRUE(layer.extension.secrets(layer.user.userId));
    EXPECT_TRUE(layer.programDeviceCrossSigned());
}

// The homeserver refuses the binding: the error names it, the key stays in
// the wallet, and nothing is stored on the homeserver. The next import of
// the same words goes on with the key kept rather than calling the phrase
// invalid.
TEST_F(WalletAddOnTheHomeserver, ARefusedBindingEndsOnTheErrorWithTheKeyKeptForTheNextTry)
{
    layer.extension.refuseBindings(true);
    openImport();
    enterPhrase(Phrase);
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("error"); })) << flow->step().toStdString();
    settle();
    EXPECT_EQ(textOf(QStringLiteral("walletAddErrorText")),
              QStringLiteral("An error has occurred:\nSomething went wrong. Please try again later."));
    EXPECT_TRUE(popupOpen());
    EXPECT_TRUE(keyHeld(Phrase));
    EXPECT_FALSE(layer.extension.binding(layer.user.userId));
    EXPECT_FALSE(layer.extension.secrets(layer.user.userId));
    EXPECT_FALSE(layer.programDeviceCrossSigned());

    layer.extension.refuseBindings(false);
    openImport();
    enterPhrase(Phrase);
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return !popupOpen(); })) << flow->step().toStdString() << " " << flow->error().toStdString();
    const auto binding = layer.extension.binding(layer.user.userId);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->publicKey, CryptoUtil::getKeyPair(Phrase).publicKey);
    EXPECT_TRUE(layer.extension.secrets(layer.user.userId));
}

// A network whose default wallet type has no code in this program (the
// Everscale WalletV3): the key goes in, but no account of it can be made.
// The error names the wallet type in the words the send form uses for it,
// rather than calling the phrase invalid, and the key stays in the wallet.
class WalletImportWithoutCode : public WalletAddOnTheHomeserver {
protected:
    void beforeStart() override
    {
        layer.defaultWalletType = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV3);
    }
};

TEST_F(WalletImportWithoutCode, TheErrorNamesTheWalletTypeAndTheKeyStays)
{
    const QString key = CryptoUtil::getKeyPair(Phrase).publicKey;
    openImport();
    enterPhrase(Phrase);
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("error"); })) << flow->step().toStdString();
    settle();
    EXPECT_EQ(flow->error(), QStringLiteral("notSupported"));
    EXPECT_EQ(textOf(QStringLiteral("walletAddErrorText")),
              QStringLiteral("An error has occurred:\nThe wallet type walletV3 is not supported by this wallet core"));
    EXPECT_TRUE(popupOpen());
    const auto entries = layer.hub->keyStore().getEntries();
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(),
                            [&](const auto &entry) { return entry.publicKey == key; }))
        << "the key stays";
    EXPECT_FALSE(keyHeld(Phrase)) << "no account was made";
    EXPECT_FALSE(layer.extension.binding(layer.user.userId));
    EXPECT_FALSE(layer.extension.secrets(layer.user.userId));
}

// Creating on a device with face recognition: twelve new words, the offer
// to unlock with the face, and the same adding steps for their key.
class WalletCreateWithFace : public WalletAddOnTheHomeserver {
protected:
    void beforeStart() override
    {
        layer.biometrics->available = true;
        layer.biometrics->kinds = {kestrom::BiometricKind::face};
    }
};

TEST_F(WalletCreateWithFace, CreateShowsTwelveNewWordsOffersFaceUnlockAndAddsTheirKey)
{
    openCreate();
    ASSERT_TRUE(until([&] { return !textOf(QStringLiteral("seedWord12")).isEmpty(); }));
    QStringList words;
    for (int i = 1; i <= 12; ++i)
        words << textOf(QStringLiteral("seedWord%1").arg(i));
    EXPECT_EQ(words.size(), 12);
    EXPECT_EQ(words.filter(QRegularExpression(QStringLiteral("^[a-z]+$"))).size(), 12) << words.join(u' ').toStdString();
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletCreateSeedContinue"))));
    settle();
    ASSERT_NE(item(QStringLiteral("walletCreatePassword")), nullptr);

    submitPassword(QStringLiteral("not the password"));
    ASSERT_TRUE(until([&] { return idleOnPassword() && flow->invalidPassword(); }));
    EXPECT_EQ(passwordError(), QStringLiteral("Invalid password"));
    EXPECT_EQ(flow->seed(), words) << "the generated words stay";

    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("biometry"); })) << flow->step().toStdString();
    settle();
    EXPECT_EQ(textOf(QStringLiteral("walletAddBiometryTitle")), QStringLiteral("Face Authentication"));
    EXPECT_EQ(textOf(QStringLiteral("walletAddBiometryDescription")),
              QStringLiteral("Log in quickly with your face — no passcode or fingerprint needed."));
    EXPECT_FALSE(keyHeld(words)) << "nothing is added before the answer";
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddBiometryEnable"))));
    ASSERT_TRUE(until([&] { return !popupOpen(); })) << flow->step().toStdString() << " " << flow->error().toStdString();

    EXPECT_EQ(layer.biometrics->reasons, QStringList{QStringLiteral("Please authenticate to interact with wallet")});
    EXPECT_TRUE(layer.walletLocator.resolve<kestrom::BiometryService>()->isEnabled());
    EXPECT_TRUE(keyHeld(words));
    const auto binding = layer.extension.binding(layer.user.userId);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->publicKey, CryptoUtil::getKeyPair(words).publicKey);
    const auto secrets = layer.extension.secrets(layer.user.userId);
    ASSERT_TRUE(secrets);
    EXPECT_EQ(QJsonDocument::fromJson(*secrets).object().value("auth_key").toString(),
              CryptoUtil::encryptPublicKey(CryptoUtil::getKeyPair(words)));
    EXPECT_TRUE(layer.programDeviceCrossSigned());
}

// Importing on a device with a fingerprint reader: the offer says so, and
// "Not now" goes on without asking the device and leaves the unlock off.
class WalletImportWithFingerprint : public WalletAddOnTheHomeserver {
protected:
    void beforeStart() override
    {
        layer.biometrics->available = true;
        layer.biometrics->kinds = {kestrom::BiometricKind::fingerprint};
    }
};

TEST_F(WalletImportWithFingerprint, NotNowGoesOnWithoutTheUnlock)
{
    openImport();
    enterPhrase(Phrase);
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("biometry"); })) << flow->step().toStdString();
    settle();
    EXPECT_EQ(textOf(QStringLiteral("walletAddBiometryTitle")), QStringLiteral("Touch ID"));
    EXPECT_EQ(textOf(QStringLiteral("walletAddBiometryDescription")),
              QStringLiteral("Log in faster with your fingerprint — no passcode needed."));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletAddBiometryNotNow"))));
    ASSERT_TRUE(until([&] { return !popupOpen(); })) << flow->step().toStdString() << " " << flow->error().toStdString();
    EXPECT_TRUE(layer.biometrics->reasons.isEmpty());
    EXPECT_FALSE(layer.walletLocator.resolve<kestrom::BiometryService>()->isEnabled());
    EXPECT_TRUE(keyHeld(Phrase));
    EXPECT_TRUE(layer.extension.secrets(layer.user.userId));
}

// Creation reports every failure with one plain view that says in words
// what failed.
TEST_F(WalletAddOnTheHomeserver, CreateWithARefusedBindingSaysWhatDidNotWork)
{
    layer.extension.refuseBindings(true);
    openCreate();
    ASSERT_TRUE(until([&] { return !textOf(QStringLiteral("seedWord12")).isEmpty(); }));
    ASSERT_TRUE(helper->click(item(QStringLiteral("walletCreateSeedContinue"))));
    settle();
    submitPassword(layer.user.password);
    ASSERT_TRUE(until([&] { return flow->step() == QLatin1String("error"); })) << flow->step().toStdString();
    settle();
    QQuickItem *view = item(QStringLiteral("walletCreateErrorIndicator"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->property("title").toString(), QStringLiteral("That didn't work"));
    EXPECT_EQ(view->property("description").toString(), QStringLiteral("Something went wrong. Please try again later."));
    QQuickItem *importText = item(QStringLiteral("walletAddErrorText"));
    EXPECT_TRUE(!importText || !importText->isVisible());
    EXPECT_FALSE(layer.extension.secrets(layer.user.userId));
}

} // namespace
} // namespace quelt::test
