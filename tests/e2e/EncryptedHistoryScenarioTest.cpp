// Encrypted history on every device of one account: the recovery key set up
// on the security screen of one device opens the old messages on another;
// signing in again offers the account's key, never a new one; and a device
// that asks our running device for a key gets it only once it is verified.
// The other devices of the account are copies of this program on machines of
// their own (a fresh profile and secret service each), told what to do
// through their environment and, where the scenario waits on them, through a
// line on their input.

#include "ClientInternals.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "RecordingProxy.h"
#include "Scenario.h"
#include "SecureBootstrapViewModel.h"
#include "e2ee/Encryption.h"
#include "secrets/AccountSecrets.h"
#include "secrets/KeyBackup.h"

#include "AppStartup.h"
#include "ISecureBootstrapLocalStorage.h"
#include "ISecureStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

constexpr char kKeyVariable[] = "QUELT_E2E_RECOVERY_KEY";
constexpr char kRoomVariable[] = "QUELT_E2E_ROOM";
constexpr char kTextsVariable[] = "QUELT_E2E_TEXTS";

// The line the asking device writes once its chat shows the locked message,
// and the one it waits for before it verifies itself.
constexpr char kAskedLine[] = "asked";
constexpr char kVerifyLine[] = "verify";

matrix::MatrixClient *clientOf(AppSession &app)
{
    auto matrix = app.startup().resolver().resolveOrNull<Matrix>();
    return matrix ? matrix->client() : nullptr;
}

// The texts of the message bubbles the user sees in the open chat.
QStringList shownBodies(AppSession &app)
{
    QQuickItem *list = app.find(QStringLiteral("messagesListView"));
    return list ? app.shownTexts(list) : QStringList();
}

bool showsAll(AppSession &app, const QStringList &texts)
{
    const QStringList shown = shownBodies(app);
    return std::all_of(texts.begin(), texts.end(), [&](const QString &text) { return shown.contains(text); });
}

// The security screen, opened from the main menu.
::testing::AssertionResult openSecurity(AppSession &app)
{
    if (!app.click(app.waitShown(QStringLiteral("chatMainMenu"))))
        return app.failure(QStringLiteral("no main menu"));
    if (!app.click(app.waitShown(QStringLiteral("drawerSecurity"))))
        return app.failure(QStringLiteral("no security entry in the menu"));
    if (!app.waitShown(QStringLiteral("secureBootstrapScreen")))
        return app.failure(QStringLiteral("the security screen did not open"));
    return app.waitUntil(
        [&] {
            return !app.shownItems(QStringLiteral("secureKeyField")).isEmpty()
                || !app.shownItems(QStringLiteral("secureCreateButton")).isEmpty();
        },
        QStringLiteral("the security screen's first page"), 60s);
}

QObject *securityModel(AppSession &app)
{
    QQuickItem *screen = app.find(QStringLiteral("secureBootstrapScreen"));
    return screen ? screen->property("viewModel").value<QObject *>() : nullptr;
}

// What the security screen showed of the restore while it ran: each text
// of its progress, and a picture of the first that counted sessions.
struct RestoreWatch {
    QStringList texts;
    QString picture;
    QMetaObject::Connection connection;
};

// Enters the key on the key page and unlocks, watching the restore that
// the unlock starts until it ended.
::testing::AssertionResult unlockWithKey(AppSession &app, const QString &recoveryKey, RestoreWatch &watch,
                                         const QString &pictureName)
{
    auto *model = qobject_cast<SecureBootstrapViewModel *>(securityModel(app));
    if (!model)
        return app.failure(QStringLiteral("the security screen has no view model"));
    // The screen's own bindings hear the change first: the text read here
    // is the one drawn.
    const auto record = [&app, &watch, pictureName] {
        QQuickItem *text = app.find(QStringLiteral("secureRestoreText"));
        if (!text || !app.isOnScreen(text))
            return;
        const QString shown = AppSession::plainText(text);
        if (watch.texts.isEmpty() || watch.texts.last() != shown)
            watch.texts << shown;
        if (watch.picture.isEmpty() && shown.startsWith(QLatin1String("Unlocking old messages:")))
            watch.picture = app.screenshot(pictureName);
    };
    watch.connection = QObject::connect(model, &SecureBootstrapViewModel::restoreChanged, app.window(), record);
    if (!app.click(app.waitShown(QStringLiteral("secureKeyField"))))
        return app.failure(QStringLiteral("the key field takes no click"));
    // A key the device kept is already in the field: the typed one replaces it.
    app.press(Qt::Key_A, Qt::ControlModifier);
    app.type(recoveryKey);
    if (!app.click(app.waitShown(QStringLiteral("secureUnlockButton"))))
        return app.failure(QStringLiteral("no unlock button"));
    auto ended = app.waitUntil(
        [&] {
            const QString stage = model->property("restoreStage").toString();
            return stage == QLatin1String("done") || stage == QLatin1String("failed");
        },
        QStringLiteral("the restore to end"), 120s);
    QObject::disconnect(watch.connection);
    if (!ended)
        return ended;
    if (model->property("restoreStage").toString() != QLatin1String("done"))
        return app.failure(QStringLiteral("the restore failed"));
    return ::testing::AssertionSuccess();
}

// Back from the security screen after an unlock: it closes by itself when
// everything was restored, and stays, listing what stays locked, until the
// user goes back otherwise.
::testing::AssertionResult leaveSecurity(AppSession &app)
{
    const auto closed = [&] { return app.shownItems(QStringLiteral("secureBootstrapScreen")).isEmpty(); };
    QObject *model = securityModel(app);
    if (model && !model->property("restoreRooms").toList().isEmpty()) {
        QQuickItem *bar = app.find(QStringLiteral("secureBootstrapAppBar"));
        if (!app.click(AppSession::findBelow(bar, QStringLiteral("formBack"))))
            return app.failure(QStringLiteral("no way back from the security screen"));
    }
    return app.waitUntil(closed, QStringLiteral("the security screen to close"), 60s);
}

// Sets the recovery key up through the security screen of a fresh account:
// the key the screen shows.
::testing::AssertionResult createRecoveryKey(AppSession &app, const QString &password, QString &recoveryKey)
{
    if (auto opened = openSecurity(app); !opened)
        return opened;
    if (!app.click(app.waitShown(QStringLiteral("secureCreateButton"))))
        return app.failure(QStringLiteral("a fresh account is not offered to create a key"));
    QQuickItem *complete = nullptr;
    auto asked = app.waitUntil(
        [&] {
            complete = app.shownItems(QStringLiteral("secureCompleteKeyField")).value(0);
            return complete || !app.shownItems(QStringLiteral("securePasswordField")).isEmpty();
        },
        QStringLiteral("the key or the password question"), 60s);
    if (!asked)
        return asked;
    if (!complete) {
        // The server wants the password for the account's cross-signing keys.
        if (!app.click(app.waitShown(QStringLiteral("securePasswordField"))))
            return app.failure(QStringLiteral("the password field takes no click"));
        app.type(password);
        if (!app.click(app.waitShown(QStringLiteral("securePasswordNextButton"))))
            return app.failure(QStringLiteral("no next button"));
        complete = app.waitShown(QStringLiteral("secureCompleteKeyField"), 60s);
        if (!complete)
            return app.failure(QStringLiteral("the new key was not shown"));
    }
    recoveryKey = complete->property("text").toString().trimmed();
    if (recoveryKey.isEmpty())
        return app.failure(QStringLiteral("the key page shows no key"));
    app.screenshot(QStringLiteral("e2e-recovery-key-created"));
    if (!app.click(app.waitShown(QStringLiteral("secureDoneButton"))))
        return app.failure(QStringLiteral("no done button"));
    return app.waitUntil([&] { return app.shownItems(QStringLiteral("secureBootstrapScreen")).isEmpty(); },
                         QStringLiteral("the security screen to close"), 60s);
}

// The other device's part: the same user's program on another machine.
::testing::AssertionResult otherDevice(AppSession &app, const QString &role)
{
    tesths::TestUser user;
    user.userId = qEnvironmentVariable("QUELT_E2E_USER");
    user.password = qEnvironmentVariable("QUELT_E2E_PASSWORD");
    const QString recoveryKey = qEnvironmentVariable(kKeyVariable);
    const QString roomId = qEnvironmentVariable(kRoomVariable);
    const QStringList texts = qEnvironmentVariable(kTextsVariable).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (auto started = app.start(); !started)
        return started;
    if (auto signedIn = app.signIn(E2eServer::baseUrl(), user.userId, user.password); !signedIn)
        return signedIn;
    if (auto settled = app.waitChatListSettled(); !settled)
        return settled;

    if (role == QLatin1String("ask")) {
        // The chat shows the message locked; opening it asks our devices.
        if (auto opened = app.openChat(roomId); !opened)
            return opened;
        auto *encryption = matrix::ClientInternals::encryption(*clientOf(app));
        if (auto asked = app.waitUntil([&] { return encryption && !encryption->outgoingKeyRequests().isEmpty(); },
                                       QStringLiteral("a key request"), 60s);
            !asked)
            return asked;
        if (showsAll(app, texts))
            return app.failure(QStringLiteral("the message was readable before anyone shared its key"));
        // The locked message says why in words.
        const QString locked =
            QStringLiteral("Could not decrypt message: This device has not received the key to this message yet.");
        if (auto says = app.waitUntil([&] { return shownBodies(app).contains(locked); },
                                      QStringLiteral("the locked message's reason"));
            !says)
            return says;
        app.screenshot(QStringLiteral("e2e-locked-message-says-why"));
        std::printf("%s\n", kAskedLine);
        std::fflush(stdout);
        // Until the scenario saw our running device hold the request.
        bool told = false;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
            char line[64] = {};
            const ssize_t got = ::read(STDIN_FILENO, line, sizeof(line) - 1);
            told = got > 0 && QByteArray(line).trimmed() == kVerifyLine;
        });
        if (auto go = app.waitUntil([&] { return told; }, QStringLiteral("the scenario's go"), 120s); !go)
            return go;
    }

    if (auto opened = openSecurity(app); !opened)
        return opened;
    if (!app.shownItems(QStringLiteral("secureCreateButton")).isEmpty())
        return app.failure(QStringLiteral("an account with a key was offered to create one"));
    app.screenshot(QStringLiteral("e2e-security-screen-with-key"));
    if (!app.shownItems(QStringLiteral("secureDeviceUnlocked")).isEmpty())
        return app.failure(QStringLiteral("a device that never had the key says it is unlocked"));
    RestoreWatch watch;
    if (auto unlocked = unlockWithKey(app, recoveryKey, watch, QStringLiteral("e2e-restore-progress")); !unlocked)
        return unlocked;
    if (role == QLatin1String("restore") && watch.picture.isEmpty())
        return app.failure(QStringLiteral("the restore showed no progress; it showed: ") + watch.texts.join(" | "));
    if (auto closed = leaveSecurity(app); !closed)
        return closed;
    if (auto opened = app.openChat(roomId); !opened)
        return opened;
    if (auto readable = app.waitUntil([&] { return showsAll(app, texts); },
                                      QStringLiteral("every old message readable"), 90s);
        !readable)
        return readable;
    app.screenshot(role == QLatin1String("restore") ? QStringLiteral("e2e-old-messages-on-second-device")
                                                    : QStringLiteral("e2e-forwarded-key-on-verified-device"));
    if (role != QLatin1String("restore"))
        return ::testing::AssertionSuccess();
    // The chat list reads the newest of them too, not the locked form.
    const auto preview = [&] {
        QQuickItem *row = app.find(QStringLiteral("chatRoomItem_") + roomId);
        QQuickItem *line = row ? AppSession::findBelow(row, QStringLiteral("chatRoomItemMessage")) : nullptr;
        return line ? AppSession::plainText(line) : QString();
    };
    if (auto previewed = app.waitUntil([&] { return preview().contains(texts.last()); },
                                       QStringLiteral("the newest old message in the chat list"));
        !previewed)
        return app.failure(QStringLiteral("the chat list reads: ") + preview());
    // Security, opened again, says this device is unlocked.
    if (auto opened = openSecurity(app); !opened)
        return opened;
    if (auto says = app.waitUntil([&] { return !app.shownItems(QStringLiteral("secureDeviceUnlocked")).isEmpty(); },
                                  QStringLiteral("the security screen saying the device is unlocked"));
        !says)
        return says;
    app.screenshot(QStringLiteral("e2e-security-screen-on-unlocked-device"));
    return ::testing::AssertionSuccess();
}

class EncryptedHistory : public Scenario {
protected:
    // The same user's program on another machine in `role`, told the key,
    // the room and the texts it must come to read.
    void startOtherDevice(QProcess &other, const QString &role, const QString &recoveryKey, const QStringList &texts,
                          QUrl homeserver = {})
    {
        if (homeserver.isEmpty())
            homeserver = server();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDeviceRoleVariable), role);
        environment.insert(QStringLiteral("QUELT_E2E_USER"), me.userId);
        environment.insert(QStringLiteral("QUELT_E2E_PASSWORD"), me.password);
        environment.insert(QStringLiteral("QUELT_TEST_HOMESERVER"), homeserver.toString());
        environment.insert(QString::fromLatin1(kKeyVariable), recoveryKey);
        environment.insert(QString::fromLatin1(kRoomVariable), roomId);
        environment.insert(QString::fromLatin1(kTextsVariable), texts.join(QLatin1Char('\n')));
        other.setProcessEnvironment(environment);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(), {});
    }

    // Until the other device ended (this program keeps running meanwhile):
    // whether it did all it was asked.
    ::testing::AssertionResult otherDeviceSucceeded(QProcess &other)
    {
        if (auto ended = app.waitUntil([&] { return other.state() == QProcess::NotRunning; },
                                       QStringLiteral("the other device to end"), 280s);
            !ended)
            return ended;
        if (other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
            return ::testing::AssertionFailure() << "the other device failed (" << other.exitCode() << ")";
        return ::testing::AssertionSuccess();
    }

    QString defaultKeyId()
    {
        return readOnServer(me, QStringLiteral("/_matrix/client/v3/user/%1/account_data/m.secret_storage.default_key")
                                    .arg(me.userId))
            .value("key")
            .toString();
    }

    int backedUpSessions()
    {
        return readOnServer(me, QStringLiteral("/_matrix/client/v3/room_keys/version")).value("count").toInt();
    }

    // Nora writes `count` messages into the encrypted room we joined; the
    // texts once the program shows them all.
    QStringList noraWrites(const QString &prefix, int count)
    {
        const QJsonObject sent =
            nio.call("send_texts", {{"room_id", roomId}, {"prefix", prefix}, {"count", count}}, 120'000);
        EXPECT_TRUE(sent.value("ok").toBool()) << sent.value("error").toString().toStdString();
        QStringList texts;
        for (int i = 1; i <= count; ++i)
            texts << QStringLiteral("%1 %2").arg(prefix).arg(i);
        EXPECT_TRUE(app.waitUntil([&] { return showsAll(app, texts); }, QStringLiteral("nora's messages"), 60s));
        return texts;
    }
};

TEST_F(EncryptedHistory, ASecondDeviceReadsTheOldMessagesAndSigningInAgainKeepsTheKey)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(app.waitChatListSettled());
    QString recoveryKey;
    ASSERT_TRUE(createRecoveryKey(app, me.password, recoveryKey));
    const QString keyId = defaultKeyId();
    ASSERT_FALSE(keyId.isEmpty()) << "the account has a secret-storage key";

    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Old times")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const int before = backedUpSessions();
    const QStringList texts = noraWrites(QStringLiteral("Old message"), 3);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(app.waitUntil([&] { return backedUpSessions() > before; }, QStringLiteral("nora's session backed up")));

    // Device B signs in, enters the key and reads every old message; what
    // it asks of the server is noted on the way.
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    QProcess second;
    startOtherDevice(second, QStringLiteral("restore"), recoveryKey, texts, proxy.address());
    ASSERT_TRUE(otherDeviceSucceeded(second));
    const QList<RecordingProxy::Exchange> asked = proxy.exchanges();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const RecordingProxy::Exchange &exchange) {
        return exchange.method == "GET" && exchange.target.startsWith(QLatin1String("/_matrix/client/v3/room_keys/keys"))
            && exchange.status == 200;
    })) << "the second device downloaded the key backup";

    // A signs out: the key kept on this computer goes with the account.
    // Signed in again: the key page, never "Create", with an empty field;
    // the same key unlocks and the account's key stays.
    // The key kept on this computer as sign-up keeps its first one.
    const auto kept = app.startup().container().resolveOrNull<ISecureBootstrapLocalStorage>();
    ASSERT_NE(kept, nullptr);
    QCoro::waitFor(kept->storeRecoveryKey(recoveryKey));
    const auto secrets = app.startup().container().resolveOrNull<ISecureStorage>();
    ASSERT_NE(secrets, nullptr);
    const QString keptAs = QStringLiteral("ssss_recovery_key_") + me.userId;
    ASSERT_TRUE(QCoro::waitFor(secrets->read(keptAs)).has_value()) << "no recovery key was kept while signed in";
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("chatMainMenu"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("drawerLogout"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("logoutSubmit"))));
    ASSERT_TRUE(app.waitUntil([&] { return !QCoro::waitFor(secrets->read(keptAs)).has_value(); },
                              "the recovery key gone from this computer"));
    ASSERT_TRUE(app.signIn(server(), me.userId, me.password));
    ASSERT_TRUE(app.waitChatListSettled());
    ASSERT_TRUE(openSecurity(app));
    EXPECT_TRUE(app.shownItems(QStringLiteral("secureCreateButton")).isEmpty())
        << "an account with a key was offered to create one";
    QQuickItem *keyField = app.waitShown(QStringLiteral("secureKeyField"));
    ASSERT_NE(keyField, nullptr);
    EXPECT_TRUE(app.shownTexts(keyField).filter(recoveryKey.left(8)).isEmpty()) << "the field shows the old key";
    EXPECT_TRUE(app.shownItems(QStringLiteral("secureDeviceUnlocked")).isEmpty())
        << "signed in again without the key, the device says it is unlocked";
    app.screenshot(QStringLiteral("e2e-security-screen-after-signing-in-again"));
    RestoreWatch watch;
    ASSERT_TRUE(unlockWithKey(app, recoveryKey, watch, QStringLiteral("e2e-restore-progress-after-signing-in-again")));
    EXPECT_EQ(defaultKeyId(), keyId) << "the account's secret-storage key is unchanged";
    ASSERT_TRUE(leaveSecurity(app));
    ASSERT_TRUE(app.openChat(roomId));
    EXPECT_TRUE(app.waitUntil([&] { return showsAll(app, texts); }, QStringLiteral("the old messages again"), 90s));
}

TEST_F(EncryptedHistory, OurDeviceSharesAKeyOnlyWithTheAskingDeviceOnceItIsVerified)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_TRUE(app.waitChatListSettled());
    QString recoveryKey;
    ASSERT_TRUE(createRecoveryKey(app, me.password, recoveryKey));
    // This device stops backing keys up: what nora writes now is on this
    // device alone.
    matrix::MatrixClient *client = clientOf(app);
    ASSERT_TRUE(client);
    matrix::AccountSecrets::of(*client).keyBackup().disable();
    auto *encryption = matrix::ClientInternals::encryption(*client);
    ASSERT_TRUE(encryption);

    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Kept here")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const QStringList texts = noraWrites(QStringLiteral("Only on device A"), 1);
    ASSERT_FALSE(HasFailure());

    QProcess later;
    startOtherDevice(later, QStringLiteral("ask"), recoveryKey, texts);
    bool asked = false;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            while (!asked && later.canReadLine())
                asked = later.readLine().trimmed() == kAskedLine;
            return asked || later.state() == QProcess::NotRunning;
        },
        QStringLiteral("the other device to ask"), 240s));
    ASSERT_TRUE(asked) << "the other device ended before it asked";
    ASSERT_TRUE(app.waitUntil([&] { return encryption->deferredKeyRequestCount() > 0; },
                              QStringLiteral("this device to hold the unverified device's request"), 60s));
    later.write(QByteArray(kVerifyLine) + '\n');
    ASSERT_TRUE(otherDeviceSucceeded(later)) << "the verified device read the message";
    EXPECT_EQ(encryption->deferredKeyRequestCount(), 0) << "the held request was answered";
}

} // namespace

namespace quelt::test {

int runDeviceRole(const QString &role)
{
    AppSession app;
    const auto done = otherDevice(app, role);
    if (!done) {
        std::fprintf(stderr, "other device (%s): %s\n", qPrintable(role), done.message());
        return 1;
    }
    return 0;
}

} // namespace quelt::test
