// Manual decryption on a second device of one account, on the test
// homeserver (or the server named by QUELT_TEST_HOMESERVER).

#include "HomeserverEnv.h"
#include "ClientInternals.h"
#include "MatrixClient.h"
#include "MessageDecryptRepository.h"
#include "SignedInClient.h"
#include "StoredClient.h"
#include "TestHomeserver.h"
#include "UiaRequest.h"
#include "e2ee/Encryption.h"
#include "secrets/AccountSecrets.h"
#include "secrets/SecureBootstrap.h"

#include "Await.h"
#include "Clock.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::matrix;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

// Each test starts with an account it registers, one encrypted message sent by the first device,
// and a second device that holds the event but not its key. Tests copy m_undecryptable and alter a
// field or two, so that a result can be put down to that change.
class MessageDecryptRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_user = HomeserverEnv::instance().registerUser(QStringLiteral("decrypt"));
        ASSERT_FALSE(m_user.userId.isEmpty());
        m_first = signIn(QStringLiteral("first"));
        ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*m_first));
        CreateRoomRequest create;
        create.preset = QStringLiteral("private_chat");
        create.initialState = {StateEventInit{"m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
        m_roomId = await(m_first->createRoom(create));
        await(m_first->oneShotSync());
        m_eventId = await(m_first->sendRoomEvent(m_roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "hidden"}}));
        // Signed in only after the message was sent: the session key was shared before this device
        // existed, which leaves the event unreadable here. An earlier sign-in could let the second
        // device receive the key.
        m_second = signIn(QStringLiteral("second"));
        ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*m_second));
        // No sync is made here, so the timeline must already be filled when signIn() returns. If
        // the event is not in it, m_undecryptable stays default and the type check below fails.
        for (const auto &event : m_second->room(m_roomId)->timeline())
            if (event.eventId == m_eventId)
                m_undecryptable = event;
        ASSERT_EQ(m_undecryptable.type, QStringLiteral("m.room.encrypted"));
        ASSERT_EQ(m_undecryptable.content.value("msgtype").toString(), QStringLiteral("m.bad.encrypted"))
            << "the sync hands it out marked";
    }

    std::unique_ptr<MatrixClient> signIn(const QString &name)
    {
        return quelt::test::signInWithStore(m_user, m_transport, name, m_dir.filePath(name + ".db"), "k-" + name);
    }

    // The first device sets up secret storage, cross-signing and the backup.
    void backUp()
    {
        SecureBootstrap bootstrap(AccountSecrets::of(*m_first));
        // A server without MSC3967 asks for the password for the first
        // cross-signing keys too.
        QObject answers;
        // The local receiver ends this connection when backUp() returns, so the handler, which
        // answers with the account's password, serves only this bootstrap.
        QObject::connect(m_first.get(), &MatrixClient::uiaRequested, &answers, [this](UiaRequest *request) {
            if (request->nextStages().value(0) != QStringLiteral("m.login.password"))
                return;
            request->completeStage({{"type", "m.login.password"},
                                    {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", m_user.userId}}},
                                    {"password", m_user.password},
                                    {"session", request->session()}});
        });
        QEventLoop loop;
        // Drives the bootstrap by its own states: each of the two questions is answered by
        // starting the setup it asks for, and both Done and Error end the loop. Set before
        // newSecretStorage(), so that no state of the run is missed.
        bootstrap.setStateCallback([&](const BootstrapState &state) {
            switch (stepOf(state)) {
            case BootstrapStep::AskSetupCrossSigning: bootstrap.setupCrossSigning(); break;
            case BootstrapStep::AskSetupOnlineKeyBackup: bootstrap.setupOnlineKeyBackup(); break;
            case BootstrapStep::Done:
            case BootstrapStep::Error: loop.quit(); break;
            default: break;
            }
        });
        bootstrap.newSecretStorage();
        // Bounds the wait to 20 seconds. An error or a timeout leaves the loop just as success
        // does, so the step check after it decides.
        QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(bootstrap.step(), BootstrapStep::Done) << describe(bootstrap.state()).toStdString();
    }

    // Key requests the second device sent since the log was cleared.
    int keyRequestsSent() const
    {
        int count = 0;
        // Both devices talk to the same server, so the second one's access token picks out its own
        // requests. The log belongs to the in-process server, so callers must first make sure that
        // local() is not null.
        const QByteArray auth = "Bearer " + quelt::matrix::ClientInternals::accessToken(*m_second).toUtf8();
        for (const auto &request : HomeserverEnv::instance().local()->requestLog())
            if (request.authorization == auth && request.path.contains(QLatin1String("/sendToDevice/m.room_key_request/")))
                ++count;
        return count;
    }

    tesths::TestUser m_user;
    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    // Declared after m_dir and m_transport, so both clients are destroyed while the database
    // folder and the transport still exist.
    std::unique_ptr<MatrixClient> m_first;
    std::unique_ptr<MatrixClient> m_second;
    QString m_roomId;
    QString m_eventId;
    MatrixEvent m_undecryptable;
};

// No backUp() here, so the account has no key backup on the server. decryptByBackup() must throw
// then, whereas a session missing from an existing backup gives nullopt.
TEST_F(MessageDecryptRepositoryTest, WithoutBackupTheVersionFailureReachesTheCaller)
{
    MessageDecryptRepository repository(*m_second);
    EXPECT_THROW(await(repository.decryptByBackup(m_undecryptable)), MatrixException);
}

TEST_F(MessageDecryptRepositoryTest, PlainEventsAndMissingSessionsGiveNothing)
{
    backUp();
    MessageDecryptRepository repository(*m_second);
    MatrixEvent plain;
    plain.type = QStringLiteral("m.room.message");
    plain.roomId = m_roomId;
    EXPECT_EQ(await(repository.decryptByBackup(plain)), std::nullopt);

    MatrixEvent otherSession = m_undecryptable;
    otherSession.content.insert(QStringLiteral("session_id"), QStringLiteral("not-in-the-backup"));
    EXPECT_EQ(await(repository.decryptByBackup(otherSession)), std::nullopt);

    MatrixEvent numericSession = m_undecryptable;
    // A session_id that is not a string must throw, where the unknown but well-formed id above
    // gives nullopt; the exception's type is left open.
    numericSession.content.insert(QStringLiteral("session_id"), 7);
    EXPECT_ANY_THROW(await(repository.decryptByBackup(numericSession)));

    // The backup holds the session, but its key is not on this device yet.
    EXPECT_EQ(await(repository.decryptByBackup(m_undecryptable)), std::nullopt);
}

TEST_F(MessageDecryptRepositoryTest, KeyRequestOnlyForUndecryptableEventsThatMayAsk)
{
    if (!HomeserverEnv::instance().local())
        GTEST_SKIP() << "reads the in-process server's request log";
    MessageDecryptRepository repository(*m_second);
    HomeserverEnv::instance().local()->clearRequestLog();

    MatrixEvent plain;
    plain.type = QStringLiteral("m.room.message");
    await(repository.decryptByAnother(plain));
    // The form the client hands out for a message it cannot read.
    const MatrixEvent bad = await(m_second->decryptEvent(m_undecryptable));
    MatrixEvent refused = bad;
    refused.content.insert(QStringLiteral("can_request_session"), false);
    await(repository.decryptByAnother(refused));
    MatrixEvent noSession = bad;
    noSession.content.remove(QStringLiteral("session_id"));
    await(repository.decryptByAnother(noSession));
    // One check covers the three calls above: not encrypted, can_request_session false, and no
    // session_id. The log is not cleared again, so the 1 expected at the end is the total for the
    // whole test.
    EXPECT_EQ(keyRequestsSent(), 0);

    MatrixEvent bare = m_undecryptable; // as the server sent it, not marked undecryptable
    for (const char *key : {"msgtype", "body", "can_request_session"})
        bare.content.remove(QLatin1String(key));
    await(repository.decryptByAnother(bare));
    EXPECT_EQ(keyRequestsSent(), 0);
    ASSERT_EQ(bad.content.value("msgtype").toString(), QStringLiteral("m.bad.encrypted"));
    ASSERT_TRUE(bad.content.value("can_request_session").toBool());
    await(repository.decryptByAnother(bad));
    EXPECT_EQ(keyRequestsSent(), 1);
}

} // namespace
