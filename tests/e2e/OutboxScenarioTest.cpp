// No message is lost on the way, as the other client (matrix-nio) counts
// them: written while the server is down, left pending by a program killed
// outright, refused as too large and then shortened, or sent faster than the
// server's rate limit. Each arrives exactly once and in the order written.
//
// The program reaches the server through a proxy that can cut the way (each
// request turned away unanswered) or lose an answer the server gave, so that
// the server holds a message whose sender never heard it was taken.

#include "AppStartup.h"
#include "ChatSendingManager.h"
#include "QuickMediaPicker.h"
#include "RecordingProxy.h"
#include "Scenario.h"

#include <QClipboard>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// A bubble of the open chat as the user reads it: its text and its mark
// (0 the clock, 1 sent, 2 failed) with the reason of a failure.
struct Bubble {
    QString text;
    int status = 1;
    QString failure;
    QQuickItem *item = nullptr;
};

QList<Bubble> shownBubbles(AppSession &app)
{
    QList<Bubble> out;
    QQuickItem *list = app.find(QStringLiteral("messagesListView"));
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item)
            return;
        if (item->objectName().startsWith(QLatin1String("message_")) && app.isOnScreen(item)) {
            Bubble bubble;
            bubble.item = item;
            const QVariantMap pending = item->property("pending").toMap();
            if (!pending.isEmpty()) {
                bubble.text = pending.value(QStringLiteral("text")).toString();
                bubble.status = pending.value(QStringLiteral("status")).toInt();
                bubble.failure = pending.value(QStringLiteral("failureText")).toString();
            } else {
                QQuickItem *body = AppSession::findBelow(item, QStringLiteral("bodyText"));
                bubble.text = body ? AppSession::plainText(body).trimmed() : app.shownTexts(item).join(u'\n');
            }
            out << bubble;
            return;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(list);
    return out;
}

std::optional<Bubble> bubbleOf(AppSession &app, const QString &text)
{
    for (const Bubble &bubble : shownBubbles(app))
        if (bubble.text == text)
            return bubble;
    return std::nullopt;
}

// Until the bubble of `text` shows the mark `status`.
::testing::AssertionResult waitStatus(AppSession &app, const QString &text, int status,
                                      AppSession::Deadline deadline = 60s)
{
    return app.waitUntil(
        [&] {
            const auto bubble = bubbleOf(app, text);
            return bubble && bubble->status == status;
        },
        QStringLiteral("\"%1\" with the mark %2").arg(text.left(40)).arg(status), deadline);
}

// Every write of the outgoing messages to the account's store has been made.
void waitOutboxWritten(AppSession &app)
{
    auto sending = app.startup().container().resolveOrNull<ChatSendingManager>();
    if (sending)
        QCoro::waitFor(sending->outboxWritten());
}

// The copies the program under `root` keeps of files waiting to be sent (in
// the folders beside its account databases).
QStringList keptCopiesBelow(const QString &root)
{
    QStringList out;
    QDirIterator folders(root, {"*.outbox"}, QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QDir folder(folders.next());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            out << folder.filePath(name);
    }
    return out;
}

QString profileOfParts() { return QDir::homePath() + QStringLiteral("/this-machine"); }

// Attaches `path` through the composer's attach button and file dialog, and
// presses Send.
::testing::AssertionResult attachAndSend(AppSession &app, const QString &path)
{
    if (!app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))))
        return ::testing::AssertionFailure() << "no attach button";
    QObject::connect(app.picker(), &QuickMediaPicker::pickRequested, app.picker(),
                     [&app, path] { app.picker()->answer({QUrl::fromLocalFile(path)}); }, Qt::SingleShotConnection);
    if (!app.click(app.waitShown(QStringLiteral("attachmentsGalleryPlace_storage"))))
        return ::testing::AssertionFailure() << "the gallery offers no files";
    QQuickItem *attach = app.waitShown(QStringLiteral("attachmentsGalleryButton"));
    if (auto ready = app.waitUntil([&] { return attach && attach->isEnabled(); }, "the gallery's attach button"); !ready)
        return ready;
    if (!app.click(attach))
        return ::testing::AssertionFailure() << "the attach button takes no click";
    if (!app.waitShown(QStringLiteral("attachmentSelectedItem")))
        return ::testing::AssertionFailure() << "the file is not in the composer";
    if (!app.click(app.waitShown(QStringLiteral("messageInputSendButton"))))
        return ::testing::AssertionFailure() << "no send button";
    return app.waitUntil([&] { return !app.find(QStringLiteral("attachmentSelectedItem")); },
                         "the composer to hand the file over", 60s);
}

int count(const QList<RecordingProxy::Exchange> &exchanges, const std::function<bool(const RecordingProxy::Exchange &)> &which)
{
    return int(std::count_if(exchanges.begin(), exchanges.end(), which));
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

// The texts our user sent to the room as nio received them, once `count`
// arrived.
QStringList noraReceived(matrix::test::NioPeer &nio, const QString &roomId, const QString &sender, int count,
                         int timeoutMs = 120'000)
{
    const QJsonObject answer = nio.call(
        "wait_texts", {{"room_id", roomId}, {"count", count}, {"sender", sender}, {"timeout_ms", timeoutMs}},
        timeoutMs + 30'000);
    EXPECT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    return answer.value("bodies").toVariant().toStringList();
}

// The texts our user sent to the room as nio reads them in its whole
// history, oldest first: each once, however fast they came.
QStringList noraReadsInHistory(matrix::test::NioPeer &nio, const QString &roomId, const QString &sender)
{
    const QJsonObject answer = nio.call("history", {{"room_id", roomId}, {"sender", sender}}, 120'000);
    EXPECT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    return answer.value("bodies").toVariant().toStringList();
}

// The user's program as a process of its own on this machine, which the
// scenario can kill outright. It says how far it got in lines on its output
// ("e2e-part: WORD") and is told to go on with lines on its input.
class ProgramPart {
public:
    ProgramPart(const QString &part, const QMap<QString, QString> &values)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kProgramPartVariable), part);
        environment.insert(QStringLiteral("QUELT_E2E_PROFILE"), QDir::homePath() + QStringLiteral("/this-machine"));
        for (auto it = values.begin(); it != values.end(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_said += m_process.readAllStandardOutput();
        });
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~ProgramPart()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }

    ::testing::AssertionResult waitSaid(const QByteArray &word, std::chrono::milliseconds deadline = 180s)
    {
        const QByteArray line = "e2e-part: " + word + '\n';
        if (QTest::qWaitFor([&] { return m_said.contains(line) || m_process.state() == QProcess::NotRunning; },
                            int(deadline.count()))
            && m_said.contains(line))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program never said \"" << word.toStdString() << "\" (it said: "
                                             << m_said.toStdString() << ")";
    }
    void tell(const QByteArray &word)
    {
        m_process.write(word + '\n');
        m_process.waitForBytesWritten(5'000);
    }
    // kill -9.
    void killOutright()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
    ::testing::AssertionResult waitEnded(std::chrono::milliseconds deadline)
    {
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, int(deadline.count())))
            return ::testing::AssertionFailure() << "the program did not end; it said: " << m_said.toStdString();
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            return ::testing::AssertionFailure() << "the program failed (" << m_process.exitCode() << ")";
        return ::testing::AssertionSuccess();
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_said;
};

class Outgoing : public Scenario {};

TEST_F(Outgoing, AMessageWrittenWhileTheServerIsDownArrivesOnceWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Outage")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    // A first message while the server is there: the room's key reached nora.
    ASSERT_TRUE(app.sendText(QStringLiteral("Before the outage")));
    ASSERT_TRUE(waitStatus(app, QStringLiteral("Before the outage"), 1));
    ASSERT_PEER(nio.call("wait_text", {{"room_id", roomId}, {"body", "Before the outage"}, {"timeout_ms", 60000}}));

    // The server goes down; the user writes anyway.
    proxy.setCut(true);
    const QString text = QStringLiteral("Written while the server was down");
    ASSERT_TRUE(app.sendText(text));
    const auto turnedAwaySends = [&] {
        return count(proxy.exchangesOf(QStringLiteral("/send/")), [](const auto &e) { return e.turnedAway; });
    };
    // Tried, turned away, and tried again later on its own: still on its clock.
    ASSERT_TRUE(app.waitUntil([&] { return turnedAwaySends() >= 2; }, "the message tried again while down"));
    const auto waiting = bubbleOf(app, text);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->status, 0) << "a message that cannot be sent yet waits; its bubble said " << waiting->failure.toStdString();
    app.screenshot(QStringLiteral("e2e-outbox-server-down"));

    // The server is back, but the answer to the first send after it is lost
    // on the way: the server holds the message, the program does not know.
    proxy.loseNextAnswerOf(QStringLiteral("/send/"));
    proxy.setCut(false);
    ASSERT_TRUE(waitStatus(app, text, 1, 90s));
    EXPECT_EQ(noraReceived(nio, roomId, me.userId, 2), (QStringList{QStringLiteral("Before the outage"), text}));

    // The send whose answer was lost reached the server. The program learns
    // that the message is in either from its echo in a sync (it carries the
    // transaction id) or from the answer to sending it again, whichever comes
    // first; a send again goes under the same transaction id, so the server
    // keeps one message.
    QStringList reached;
    const auto sends = proxy.exchangesOf(QStringLiteral("/send/"));
    for (const auto &exchange : sends.mid(1))
        if (!exchange.turnedAway)
            reached << exchange.target + u' ' + QString::number(exchange.status)
                    + (exchange.answerLost ? QStringLiteral(" lost") : QString());
    ASSERT_GE(reached.size(), 1) << reached.join(" | ").toStdString();
    EXPECT_TRUE(reached.first().endsWith(QLatin1String(" lost"))) << reached.join(" | ").toStdString();
    for (const QString &again : reached.mid(1))
        EXPECT_EQ(reached.first().section(u' ', 0, 0), again.section(u' ', 0, 0))
            << "sent again under another transaction id: " << reached.join(" | ").toStdString();
}

// The first message of an encrypted room is written while the server is
// down, so the room's new key has yet to reach nora's device and the user's
// other machine (offline since it signed in). Back on line, nora reads it
// and the message after it.
TEST_F(Outgoing, TheFirstMessageOfAnEncryptedRoomWrittenDuringAnOutageIsReadByTheOtherMember)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_TRUE(signInOnAnotherMachine());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Outage, new key")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    proxy.setCut(true);
    const QString text = QStringLiteral("The first words, written while the server was down");
    ASSERT_TRUE(app.sendText(text));
    ASSERT_TRUE(app.waitUntil(
        [&] {
            return count(proxy.exchanges(), [](const auto &e) { return e.turnedAway && !e.target.contains("/sync"); }) >= 2;
        },
        "the message tried while down"));
    // The server takes the claim of the other devices' keys, but its answer
    // is lost on the way.
    proxy.loseNextAnswerOf(QStringLiteral("/keys/claim"));
    proxy.setCut(false);
    ASSERT_TRUE(waitStatus(app, text, 1, 90s));
    const QJsonObject first = nio.call("wait_text", {{"room_id", roomId}, {"body", text}, {"timeout_ms", 60000}});
    ASSERT_PEER(first);
    EXPECT_TRUE(first.value("decrypted").toBool());

    const QString after = QStringLiteral("And the words after them");
    ASSERT_TRUE(app.sendText(after));
    ASSERT_TRUE(waitStatus(app, after, 1));
    ASSERT_PEER(nio.call("wait_text", {{"room_id", roomId}, {"body", after}, {"timeout_ms", 60000}}));
}

// The user's program writes in an encrypted room, ends, and while it is
// away a second device of nora's that had the room's key signs out and the
// room is renamed; started again it writes while the server is down. The
// words written during the outage go out under the room's next key (the
// gone device must not read them), and nora reads them and the words after
// them.
TEST_F(Outgoing, WordsWrittenDuringAnOutageAfterARenameAndARestartAreReadByTheOtherMember)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    matrix::test::NioPeer noraElsewhere{QStringLiteral(QUELT_E2E_PEER_SCRIPT)};
    ASSERT_TRUE(noraElsewhere.start()) << noraElsewhere.diagnostics().toStdString();
    ASSERT_PEER(noraElsewhere.call("login", {{"base_url", server().toString()}, {"user", nora},
                                             {"password", "nora-password"}, {"device_name", "nora's laptop"}}));
    ASSERT_TRUE(signInOnAnotherMachine());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Outage after a restart")));
    const QString before = QStringLiteral("Words before the restart");
    const QString during = QStringLiteral("Words written while the server was down, after the restart");
    const QString after = QStringLiteral("Words after the outage");
    QMap<QString, QString> values{{QStringLiteral("QUELT_E2E_USER"), me.userId},
                                  {QStringLiteral("QUELT_E2E_PASSWORD"), me.password},
                                  {QStringLiteral("QUELT_E2E_ROOM"), roomId},
                                  {QStringLiteral("QUELT_E2E_TEXTS"), before},
                                  {QStringLiteral("QUELT_TEST_HOMESERVER"), proxy.address().toString()}};
    {
        ProgramPart first(QStringLiteral("send-and-end"), values);
        ASSERT_TRUE(first.waitSaid("sent"));
        EXPECT_TRUE(first.waitEnded(120s));
    }
    const QJsonObject read = nio.call("wait_text", {{"room_id", roomId}, {"body", before}, {"timeout_ms", 60000}});
    ASSERT_PEER(read);
    EXPECT_TRUE(read.value("decrypted").toBool());

    ASSERT_PEER(noraElsewhere.call("log_out", {}));
    ASSERT_PEER(nio.call("set_state", {{"room_id", roomId}, {"type", "m.room.name"},
                                       {"content", QJsonObject{{"name", "Outage after a restart, renamed"}}}}));
    values.insert(QStringLiteral("QUELT_E2E_TEXTS"), during + u'\n' + after);
    ProgramPart again(QStringLiteral("send-through-an-outage"), values);
    ASSERT_TRUE(again.waitSaid("opened"));
    proxy.setCut(true);
    again.tell("go");
    ASSERT_TRUE(again.waitSaid("typed"));
    ASSERT_TRUE(app.waitUntil(
        [&] {
            return count(proxy.exchanges(), [](const auto &e) { return e.turnedAway && !e.target.contains("/sync"); }) >= 2;
        },
        "the words tried while the server is down", 120s));
    proxy.setCut(false);
    ASSERT_TRUE(again.waitSaid("sent", 240s));
    EXPECT_TRUE(again.waitEnded(120s));
    for (const QString &text : {during, after}) {
        const QJsonObject got = nio.call("wait_text", {{"room_id", roomId}, {"body", text}, {"timeout_ms", 60000}});
        EXPECT_TRUE(got.value("ok").toBool()) << text.toStdString() << ": " << got.value("error").toString().toStdString();
        EXPECT_TRUE(got.value("decrypted").toBool()) << text.toStdString();
        // The room's next key, which had to reach nora while the server was
        // down, not the one she had before.
        EXPECT_NE(got.value("session_id").toString(), read.value("session_id").toString()) << text.toStdString();
    }
}

// POST `body` to `path` as `user` (a device of its own): the answer.
QJsonObject postOnServer(const tesths::TestUser &user, const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager network;
    QUrl url = E2eServer::baseUrl();
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + user.accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Nora's device has no one-time key left (someone claimed them all), so the
// room's key cannot reach her: the user is told who cannot read the message.
// Once her device has put up new keys, the next message reaches her.
TEST_F(Outgoing, AMemberWhoseDeviceCannotBeGivenTheKeyIsNamedAndReadsTheNextMessage)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("No keys left")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QJsonObject devices = postOnServer(
        me, QStringLiteral("/_matrix/client/v3/keys/query"), {{"device_keys", QJsonObject{{nora, QJsonArray()}}}});
    const QStringList noraDevices = devices.value("device_keys").toObject().value(nora).toObject().keys();
    ASSERT_EQ(noraDevices.size(), 1) << QJsonDocument(devices).toJson().toStdString();
    const QJsonObject claim{
        {"one_time_keys", QJsonObject{{nora, QJsonObject{{noraDevices.first(), "signed_curve25519"}}}}}};
    int claimed = 0;
    while (claimed < 500) {
        const QJsonObject got = postOnServer(me, QStringLiteral("/_matrix/client/v3/keys/claim"), claim);
        if (got.value("one_time_keys").toObject().value(nora).toObject().isEmpty())
            break;
        ++claimed;
    }
    ASSERT_GT(claimed, 0);
    ASSERT_LT(claimed, 500) << "her device's keys never ran out";

    const QString unread = QStringLiteral("Words she cannot read yet");
    ASSERT_TRUE(app.sendText(unread));
    EXPECT_TRUE(app.waitUntil(
        [&] {
            QQuickItem *notice = app.find(QStringLiteral("conversationNotice"));
            const QString said = notice && app.isOnScreen(notice) ? app.shownTexts(notice).join(u' ') : QString();
            return said.contains(localpartOf(nora)) && said.contains(QLatin1String("cannot read your message yet"));
        },
        "the user told who cannot read the message", 60s));
    app.screenshot(QStringLiteral("e2e-room-key-not-shared"));
    EXPECT_TRUE(waitStatus(app, unread, 1));

    // Her device puts up new keys; the next message reaches her.
    const QJsonObject topped = nio.call("top_up_keys", {});
    ASSERT_PEER(topped);
    ASSERT_GT(topped.value("count").toInt(), 0);
    const QString next = QStringLiteral("Words she reads");
    ASSERT_TRUE(app.sendText(next));
    ASSERT_TRUE(waitStatus(app, next, 1));
    ASSERT_PEER(nio.call("wait_text", {{"room_id", roomId}, {"body", next}, {"timeout_ms", 60000}}));
}

// The program is killed outright (kill -9) with ten messages on their clock:
// the first reached the server but its answer was lost, the other nine were
// turned away. Started again on the same machine it sends them all.
TEST_F(Outgoing, TenMessagesPendingWhenTheProgramIsKilledArriveOnceInOrderAfterItsRestart)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Restart")));
    const QStringList typed = numbered(QStringLiteral("Pending"), 10);
    const QMap<QString, QString> values{{QStringLiteral("QUELT_E2E_USER"), me.userId},
                                        {QStringLiteral("QUELT_E2E_PASSWORD"), me.password},
                                        {QStringLiteral("QUELT_E2E_ROOM"), roomId},
                                        {QStringLiteral("QUELT_E2E_TEXTS"), typed.join(u'\n')},
                                        {QStringLiteral("QUELT_TEST_HOMESERVER"), proxy.address().toString()}};
    {
        ProgramPart first(QStringLiteral("send-pending"), values);
        ASSERT_TRUE(first.waitSaid("joined"));
        ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
        proxy.loseNextAnswerOf(QStringLiteral("/send/"));
        first.tell("go");
        // The way is cut as soon as the first message reached the server.
        ASSERT_TRUE(app.waitUntil(
            [&] {
                return count(proxy.exchangesOf(QStringLiteral("/send/")), [](const auto &e) { return e.answerLost; }) > 0;
            },
            "the first message at the server", 120s));
        proxy.setCut(true);
        ASSERT_TRUE(first.waitSaid("pending"));
        // A try again is turned away at its first request: the send itself,
        // or what an encrypted send asks for first (the members, when a
        // sync changed our own membership since they were read, and the
        // devices' keys). Typing notices and syncs do not count.
        const auto turnedAwayOnTheMessagesWay = [&] {
            return count(proxy.exchanges(), [](const auto &e) {
                return e.turnedAway
                    && (e.target.contains(u"/send/") || e.target.contains(u"/members")
                        || e.target.contains(u"/keys/") || e.target.contains(u"/sendToDevice/"));
            });
        };
        ASSERT_TRUE(app.waitUntil([&] { return turnedAwayOnTheMessagesWay() > 0; }, "a message turned away"))
            << "turned away meanwhile: " << [&] {
                   QStringList all;
                   for (const auto &e : proxy.exchanges())
                       if (e.turnedAway)
                           all << QString::fromLatin1(e.method) + u' ' + e.target.section(u'?', 0, 0);
                   return all.join(QStringLiteral(", ")).toStdString();
               }();
        first.killOutright();
        EXPECT_EQ(first.process().exitStatus(), QProcess::CrashExit);
    }
    proxy.setCut(false);
    ProgramPart again(QStringLiteral("see-sent"), values);
    EXPECT_TRUE(again.waitEnded(240s));
    EXPECT_EQ(noraReadsInHistory(nio, roomId, me.userId), typed);
}

// The program is killed outright (kill -9) while a picked file waits for the
// server, and the user deletes the original meanwhile. Started again it
// sends the file once, from its own copy, which is gone afterwards.
TEST_F(Outgoing, AFilePendingWhenTheProgramIsKilledArrivesOnceAfterItsRestart)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Restart with a file")));
    QTemporaryDir picked;
    const QString path = picked.filePath(QStringLiteral("minutes.pdf"));
    QByteArray content = "%PDF-1.4\n";
    for (int i = 0; content.size() < 3 * 1024 * 1024 + 11; ++i)
        content += QByteArray::number(i) + ' ';
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(content), content.size());
    }
    const QMap<QString, QString> values{{QStringLiteral("QUELT_E2E_USER"), me.userId},
                                        {QStringLiteral("QUELT_E2E_PASSWORD"), me.password},
                                        {QStringLiteral("QUELT_E2E_ROOM"), roomId},
                                        {QStringLiteral("QUELT_E2E_FILE"), path},
                                        {QStringLiteral("QUELT_TEST_HOMESERVER"), proxy.address().toString()}};
    {
        ProgramPart first(QStringLiteral("send-file-pending"), values);
        ASSERT_TRUE(first.waitSaid("joined"));
        ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
        proxy.setCut(true);
        first.tell("go");
        ASSERT_TRUE(first.waitSaid("pending"));
        EXPECT_EQ(keptCopiesBelow(profileOfParts()).size(), 1);
        ASSERT_TRUE(QFile::remove(path));
        first.killOutright();
        EXPECT_EQ(first.process().exitStatus(), QProcess::CrashExit);
    }
    proxy.setCut(false);
    ProgramPart again(QStringLiteral("see-file-sent"), values);
    EXPECT_TRUE(again.waitEnded(240s));
    const QJsonObject got = nio.call("file_digest", {{"room_id", roomId}, {"name", "minutes.pdf"}, {"timeout_ms", 120000}},
                                     150'000);
    ASSERT_PEER(got);
    EXPECT_EQ(qint64(got.value("size").toDouble()), content.size());
    EXPECT_EQ(got.value("sha256").toString(),
              QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(got.value("decrypted").toBool());
    EXPECT_EQ(got.value("copies").toInt(), 1) << "sent more than once";
    EXPECT_TRUE(keptCopiesBelow(profileOfParts()).isEmpty());
}

// The longest time the program's thread went without running its events,
// from now until it is read: a window that stops answering shows here.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The user pastes a megabyte of text, more than the server takes in one
// event: the composer says so before anything goes, and neither Enter nor
// the send button sends it. The window answers all along; the user keeps
// its first lines and sends those.
TEST_F(Outgoing, ATooLargeMessageIsRefusedBeforeItIsSentAndGoesOutShorter)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Long letter")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    QString letter;
    letter.reserve(1 << 20);
    for (int line = 1; letter.size() < (1 << 20); ++line)
        letter += QStringLiteral("Line %1 of a very long letter.\n").arg(line);
    letter = letter.trimmed();
    const QString tooLarge = QStringLiteral("This message is too large for the server");
    QQuickItem *field = app.waitShown(QStringLiteral("messageInputTextField"));
    ASSERT_TRUE(app.click(field));

    StallMeter stalls;
    QGuiApplication::clipboard()->setText(letter);
    app.press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(app.waitText(tooLarge));
    // A text this large goes in by pieces: the notice shows once the first
    // of them are in, and keys wait until the last is.
    ASSERT_TRUE(app.waitUntil([&] { return field->property("text").toString() == letter; }, "the whole letter in"));
    // Neither way of sending sends it.
    app.press(Qt::Key_Return);
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("messageInputSendButton"))));
    EXPECT_EQ(field->property("text").toString(), letter) << "the refused text left the composer";
    EXPECT_FALSE(bubbleOf(app, letter).has_value()) << "the refused text is shown as a message";
    EXPECT_TRUE(proxy.exchangesOf(QStringLiteral("/send/")).isEmpty()) << "the refused text went to the server";
    app.screenshot(QStringLiteral("e2e-outbox-too-large"));

    // The user keeps its first lines.
    const QString shorter = letter.left(letter.indexOf(QStringLiteral("Line 40 ")) - 1);
    QGuiApplication::clipboard()->setText(shorter);
    app.press(Qt::Key_A, Qt::ControlModifier);
    app.press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(app.waitUntil([&] { return field->property("text").toString() == shorter; }, "the shortened text"));
    ASSERT_TRUE(app.waitUntil([&] { return !app.shownText(tooLarge); }, "the notice to go"));
    const qint64 longest = stalls.longestMs();
    std::printf("longest stall while a megabyte was pasted, refused and removed: %lld ms\n",
                static_cast<long long>(longest));
    // Not a measure of speed (the benchmark is): a window that stops
    // answering for seconds is a fault the user sees.
    EXPECT_LT(longest, 5000) << "the window did not answer for " << longest << " ms";

    app.press(Qt::Key_Return);
    ASSERT_TRUE(waitStatus(app, shorter, 1, 60s));
    // What was sent before it would be in the room and through the proxy
    // ahead of it.
    EXPECT_EQ(noraReceived(nio, roomId, me.userId, 1), QStringList{shorter});
    EXPECT_EQ(noraReadsInHistory(nio, roomId, me.userId), QStringList{shorter});
    EXPECT_EQ(proxy.exchangesOf(QStringLiteral("/send/")).size(), 1);

    // In an encrypted room the content goes as base64 of its ciphertext, a
    // third more: a letter of some 50 KB, which a plain room takes, is
    // refused there before it goes.
    const QPointer<QQuickItem> plainField = field;
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Sealed letter")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const QString sealed = letter.left(50'000);
    // The first room's composer may still be on its way out.
    QQuickItem *sealedField = nullptr;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            const QList<QQuickItem *> shown = app.shownItems(QStringLiteral("messageInputTextField"));
            sealedField = shown.size() == 1 && shown.first() != plainField.data() ? shown.first() : nullptr;
            return sealedField != nullptr;
        },
        "the sealed room's composer"));
    ASSERT_TRUE(app.click(sealedField));
    QGuiApplication::clipboard()->setText(sealed);
    app.press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(app.waitUntil([&] { return sealedField->property("text").toString() == sealed; }, "the sealed letter in"));
    ASSERT_TRUE(app.waitText(tooLarge));
    app.press(Qt::Key_Return);
    EXPECT_EQ(sealedField->property("text").toString(), sealed) << "the refused text left the composer";
    EXPECT_FALSE(bubbleOf(app, sealed).has_value()) << "the refused text is shown as a message";
    EXPECT_EQ(proxy.exchangesOf(QStringLiteral("/send/m.room.encrypted")).size(), 0)
        << "the refused text went to the server";
}

// Sent faster than the server lets one user send: every refusal for the
// rate is waited out as the server asks. On the test homeserver the
// scenario starts one with a message limit of its own; a real server plays
// it with the limits it has (Synapse started with its default limits).
class RateLimits : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        if (HasFatalFailure() || !E2eServer::isTestHomeserver())
            return;
        const QString failed = limited.start({QStringLiteral("--message-rate-limit"), QStringLiteral("5"),
                                              QStringLiteral("--message-burst"), QStringLiteral("10")});
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_NO_FATAL_FAILURE(useServer(limited.url()));
    }
    TestHomeserverProcess limited;
};

TEST_F(RateLimits, AHundredMessagesSentFastArriveOnceInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    RecordingProxy proxy(server());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Fast")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QStringList typed = numbered(QStringLiteral("Fast"), 100);
    for (const QString &text : typed)
        ASSERT_TRUE(app.sendText(text));
    // Against Synapse's default limits one goes every five seconds after
    // the first ten.
    const auto deadline = E2eServer::isTestHomeserver() ? AppSession::Deadline(120s) : AppSession::Deadline(900s);
    ASSERT_TRUE(waitStatus(app, typed.last(), 1, deadline));
    // Their sync brings them in a few answers that skip some: nio reads
    // the room's whole history.
    EXPECT_EQ(noraReadsInHistory(nio, roomId, me.userId), typed);
    for (const Bubble &bubble : shownBubbles(app))
        EXPECT_NE(bubble.status, 2) << bubble.text.toStdString() << ": " << bubble.failure.toStdString();
    const int limitedSends =
        count(proxy.exchangesOf(QStringLiteral("/send/")), [](const auto &e) { return e.status == 429; });
    std::printf("e2e rate limits: %d sends refused with 429 and waited out (%s)\n", limitedSends,
                E2eServer::isTestHomeserver() ? "test homeserver with a message limit" : "external server");
    std::fflush(stdout);
    if (E2eServer::isTestHomeserver()) {
        EXPECT_GT(limitedSends, 0) << "the server's limit was never met";
    }
}

// The parts of the restart scenario, each run as the user's program.
void say(const char *word)
{
    std::printf("e2e-part: %s\n", word);
    std::fflush(stdout);
}

bool heard(const QByteArray &word, std::chrono::milliseconds deadline)
{
    QByteArray input;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        char buffer[256];
        const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0)
            input.append(buffer, got);
        else
            notifier.setEnabled(false);
    });
    return QTest::qWaitFor([&] { return input.contains(word + '\n'); }, int(deadline.count()));
}

int fail(const ::testing::AssertionResult &result)
{
    std::fprintf(stderr, "e2e part: %s\n", result.message());
    return 1;
}

// Signs in, opens the room and, once told, sends every text and waits,
// with all of them on their clock and written down, to be killed.
int sendPending(AppSession &app, const QString &roomId, const QStringList &texts)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (auto signedIn = app.signIn(E2eServer::baseUrl(), qEnvironmentVariable("QUELT_E2E_USER"),
                                   qEnvironmentVariable("QUELT_E2E_PASSWORD"));
        !signedIn)
        return fail(signedIn);
    if (auto opened = app.openChat(roomId); !opened)
        return fail(opened);
    say("joined");
    if (!heard("go", 120s))
        return fail(::testing::AssertionFailure() << "never told to go on");
    for (const QString &text : texts)
        if (auto sent = app.sendText(text); !sent)
            return fail(sent);
    // The first may show as sent: the server has it, and a sync may have
    // brought it before the way was cut. The others wait on their clock.
    for (const QString &text : texts.mid(1))
        if (auto waiting = waitStatus(app, text, 0); !waiting)
            return fail(waiting);
    const auto first = bubbleOf(app, texts.first());
    if (!first || first->status == 2)
        return fail(app.failure(QStringLiteral("the first message failed: ") + (first ? first->failure : QString())));
    waitOutboxWritten(app);
    say("pending");
    (void)QTest::qWaitFor([] { return false; }, 300'000);
    return fail(::testing::AssertionFailure() << "never killed");
}

// Signs in, opens the room and, once told, attaches the file and sends it;
// waits, with the file on its clock and written down, to be killed.
int sendFilePending(AppSession &app, const QString &roomId, const QString &path)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (auto signedIn = app.signIn(E2eServer::baseUrl(), qEnvironmentVariable("QUELT_E2E_USER"),
                                   qEnvironmentVariable("QUELT_E2E_PASSWORD"));
        !signedIn)
        return fail(signedIn);
    if (auto opened = app.openChat(roomId); !opened)
        return fail(opened);
    say("joined");
    if (!heard("go", 120s))
        return fail(::testing::AssertionFailure() << "never told to go on");
    if (auto sent = attachAndSend(app, path); !sent)
        return fail(sent);
    waitOutboxWritten(app);
    say("pending");
    (void)QTest::qWaitFor([] { return false; }, 300'000);
    return fail(::testing::AssertionFailure() << "never killed");
}

// Signs in, opens the room, sends every text, waits until each is sent and
// written down, and ends as the user quits.
int sendAndEnd(AppSession &app, const QString &roomId, const QStringList &texts)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (auto signedIn = app.signIn(E2eServer::baseUrl(), qEnvironmentVariable("QUELT_E2E_USER"),
                                   qEnvironmentVariable("QUELT_E2E_PASSWORD"));
        !signedIn)
        return fail(signedIn);
    if (auto opened = app.openChat(roomId); !opened)
        return fail(opened);
    for (const QString &text : texts) {
        if (auto sent = app.sendText(text); !sent)
            return fail(sent);
        if (auto shown = waitStatus(app, text, 1, 120s); !shown)
            return fail(shown);
    }
    waitOutboxWritten(app);
    say("sent");
    return 0;
}

// Starts again on the same profile, signed in as before, opens the room and,
// once told (the server being down then), sends the first text; then each
// next one once the one before it is sent; ends when all are.
int sendThroughAnOutage(AppSession &app, const QString &roomId, const QStringList &texts)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (!app.waitShown(QStringLiteral("homeScreen"), 90s))
        return fail(app.failure(QStringLiteral("the program did not start signed in")));
    if (auto opened = app.openChat(roomId); !opened)
        return fail(opened);
    say("opened");
    if (!heard("go", 120s))
        return fail(::testing::AssertionFailure() << "never told to go on");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (auto sent = app.sendText(texts.at(i)); !sent)
            return fail(sent);
        if (i == 0)
            say("typed");
        if (auto shown = waitStatus(app, texts.at(i), 1, 180s); !shown)
            return fail(shown);
    }
    waitOutboxWritten(app);
    say("sent");
    return 0;
}

// Starts again on the same profile, signed in as before, and waits until
// the file went out: the program's copy of it is gone.
int seeFileSent(AppSession &app)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (!app.waitShown(QStringLiteral("homeScreen"), 90s))
        return fail(app.failure(QStringLiteral("the program did not start signed in")));
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (auto gone = app.waitUntil([&] { return keptCopiesBelow(root).isEmpty(); }, "the kept file to be sent", 180s);
        !gone)
        return fail(gone);
    return 0;
}

// Starts again on the same profile, signed in as before, and waits until
// the room shows every text sent.
int seeSent(AppSession &app, const QString &roomId, const QStringList &texts)
{
    if (auto started = app.start(); !started)
        return fail(started);
    if (!app.waitShown(QStringLiteral("homeScreen"), 90s))
        return fail(app.failure(QStringLiteral("the program did not start signed in")));
    if (auto opened = app.openChat(roomId); !opened)
        return fail(opened);
    for (const QString &text : texts)
        if (auto sent = waitStatus(app, text, 1, 120s); !sent) {
            for (const Bubble &bubble : shownBubbles(app))
                std::fprintf(stderr, "e2e part: bubble \"%s\" mark %d at %.0f, pending: %s\n", qPrintable(bubble.text),
                             bubble.status, bubble.item->mapToScene(QPointF(0, 0)).y(),
                             bubble.item->property("pending").toMap().isEmpty() ? "no" : "yes");
            return fail(sent);
        }
    app.screenshot(QStringLiteral("e2e-outbox-after-restart"));
    return 0;
}

} // namespace

namespace quelt::test {

int runProgramPart(const QString &part)
{
    AppSession app;
    const QString roomId = qEnvironmentVariable("QUELT_E2E_ROOM");
    const QStringList texts = qEnvironmentVariable("QUELT_E2E_TEXTS").split(u'\n');
    if (part == QLatin1String("send-pending"))
        return sendPending(app, roomId, texts);
    if (part == QLatin1String("see-sent"))
        return seeSent(app, roomId, texts);
    if (part == QLatin1String("send-file-pending"))
        return sendFilePending(app, roomId, qEnvironmentVariable("QUELT_E2E_FILE"));
    if (part == QLatin1String("see-file-sent"))
        return seeFileSent(app);
    if (part == QLatin1String("send-and-end"))
        return sendAndEnd(app, roomId, texts);
    if (part == QLatin1String("send-through-an-outage"))
        return sendThroughAnOutage(app, roomId, texts);
    std::fprintf(stderr, "e2e part: no part \"%s\"\n", qPrintable(part));
    return 2;
}

} // namespace quelt::test
