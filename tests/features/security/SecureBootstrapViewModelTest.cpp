// The security screen's view model over the real bootstrap repository on
// the test homeserver (or the server named by QUELT_TEST_HOMESERVER): the
// pages a user goes through to set up a first key and to replace a lost one,
// and what the buttons accept.

#include "HomeserverEnv.h"
#include "InMemorySecureStorage.h"
#include "MatrixClient.h"
#include "SecureBootstrapBLoC.h"
#include "SecureBootstrapLocalStorage.h"
#include "SecureBootstrapRepository.h"
#include "SecureBootstrapViewModel.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include "Await.h"
#include "FakeClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::matrix;
using quelt::test::await;
using quelt::tesths::HomeserverEnv;

namespace {

QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

class SecureBootstrapViewModelTest : public ::testing::Test {
protected:
    std::unique_ptr<MatrixClient> signIn(const QString &name, const tesths::TestUser &user)
    {
        MatrixClientConfig config;
        config.clientName = name;
        config.startSyncAfterLogin = false;
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return storedKey(key); };
        auto client = tesths::signIn(user, m_transport, config,
                                     MatrixStore::open(m_dir.filePath(name + ".db"), "key-" + name), name);
        await(client->oneShotSync());
        return client;
    }

    // The screen as it opens for a client: a fresh repository whose
    // bootstrap is opened at once, then the view model, which checks.
    std::unique_ptr<SecureBootstrapViewModel> open(MatrixClient &client)
    {
        m_stores.push_back(std::make_unique<SecureBootstrapLocalStorage>(
            [&client] { return client.userId(); }, m_secureStore));
        auto repository = std::make_shared<SecureBootstrapRepository>(client, *m_stores.back());
        repository->createBootstrap();
        return std::make_unique<SecureBootstrapViewModel>(repository, m_clock);
    }

    static void waitFor(SecureBootstrapViewModel &vm, const char *state)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.state() == QLatin1String(state); }, 30000))
            << "waiting for " << state << ", at " << qPrintable(vm.state());
    }

    QTemporaryDir m_dir;
    QtHttpTransport m_transport;
    InMemorySecureStorage m_secureStore;
    std::vector<std::unique_ptr<SecureBootstrapLocalStorage>> m_stores;
    FakeClock m_clock;
};

} // namespace

TEST_F(SecureBootstrapViewModelTest, FreshAccountSetsUpAKeyWithThePassword)
{
    tesths::TestHomeserver *local = HomeserverEnv::instance().local();
    if (!local)
        GTEST_SKIP() << "needs the test homeserver to ask for the password";
    local->setFirstCrossSigningUploadWithoutAuth(false);
    struct Restore {
        tesths::TestHomeserver *server;
        ~Restore() { server->setFirstCrossSigningUploadWithoutAuth(true); }
    } restore{local};

    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("screen"));
    auto client = signIn(QStringLiteral("device"), user);
    auto vm = open(*client);
    waitFor(*vm, "recoveryKeyNotExists");
    EXPECT_EQ(vm->page(), QStringLiteral("create"));

    vm->create();
    waitFor(*vm, "createRequestPassword");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    EXPECT_FALSE(vm->invalidPassword());

    // A wrong password stays on the same page and request.
    vm->submitPassword(QStringLiteral("not the password"));
    waitFor(*vm, "createInvalidPasswordError");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    EXPECT_TRUE(vm->invalidPassword());

    vm->submitPassword(user.password);
    waitFor(*vm, "createSuccess");
    EXPECT_EQ(vm->page(), QStringLiteral("createComplete"));
    const QString key = vm->recoveryKey();
    EXPECT_TRUE(SecureBootstrapViewModel::isValidKey(key));
    EXPECT_FALSE(vm->savedToStorage());

    // Saving twice shows the notice twice.
    QSignalSpy notices(vm.get(), &SecureBootstrapViewModel::savedNotice);
    for (int round = 1; round <= 2; ++round) {
        vm->saveToStorage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == round; }, 10000)) << "save " << round;
        EXPECT_TRUE(vm->savedToStorage());
        EXPECT_EQ(vm->recoveryKey(), key);
    }
    SecureBootstrapLocalStorage store([&] { return client->userId(); }, m_secureStore);
    EXPECT_EQ(await(store.recoveryKey()).value_or(QString()), key);

    // Done: the success page, and the screen closes 2 seconds later.
    QSignalSpy closes(vm.get(), &SecureBootstrapViewModel::closeRequested);
    vm->done();
    waitFor(*vm, "createCompleteSuccess");
    EXPECT_EQ(vm->processStatus(), QStringLiteral("success"));
    m_clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.size(), 0);
    m_clock.advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes.size() == 1; }, 1000));
}

TEST_F(SecureBootstrapViewModelTest, ALostKeyIsReplacedAndTheNewOneUnlocksASecondDevice)
{
    const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("lost"));
    auto first = signIn(QStringLiteral("first"), user);

    // A first key, then forgotten: the screen opens on the key page.
    {
        SecureBootstrapLocalStorage none([] { return QString(); }, m_secureStore);
        SecureBootstrapRepository repo(*first, none);
        repo.createBootstrap();
        const auto created = await(repo.createRecoveryKey(false));
        if (!created.recoveryKey) {
            ASSERT_TRUE(created.request);
            ASSERT_TRUE(await(repo.createRecoveryKeyPassword(user.password, created.request)).has_value());
        }
    }
    auto vm = open(*first);
    waitFor(*vm, "recoveryKeyExists");
    EXPECT_EQ(vm->page(), QStringLiteral("exists"));
    EXPECT_FALSE(vm->hasRecoveryKey()) << "nothing kept on this device";

    // Invalid texts are not sent.
    vm->unlock(QStringLiteral("abcd efgh"));
    QTest::qWait(50);
    EXPECT_EQ(vm->state(), QStringLiteral("recoveryKeyExists"));

    vm->recover();
    waitFor(*vm, "recoverRequestPassword");
    EXPECT_EQ(vm->page(), QStringLiteral("password"));
    vm->submitPassword(QStringLiteral("wrong"));
    waitFor(*vm, "recoverInvalidPasswordError");
    vm->submitPassword(user.password);
    waitFor(*vm, "recoverSuccess");
    EXPECT_EQ(vm->page(), QStringLiteral("recoverComplete"));
    const QString key = vm->recoveryKey();
    ASSERT_TRUE(SecureBootstrapViewModel::isValidKey(key));
    vm->done();
    waitFor(*vm, "recoverCompleteSuccess");
    vm.reset();

    // A second device of the user unlocks with the new key; a mistyped one
    // first leaves the key page with the error.
    auto second = signIn(QStringLiteral("second"), user);
    auto other = open(*second);
    waitFor(*other, "recoveryKeyExists");
    QString wrong = key;
    wrong[0] = wrong[0] == QLatin1Char('E') ? QLatin1Char('F') : QLatin1Char('E');
    other->unlock(wrong);
    waitFor(*other, "unlockError");
    EXPECT_TRUE(other->keyError());
    EXPECT_EQ(other->recoveryKey(), wrong) << "the typed key stays in the field";
    EXPECT_FALSE(other->keyErrorText().isEmpty());
    other->unlock(key);
    waitFor(*other, "unlockComplete");
    EXPECT_EQ(other->processStatus(), QStringLiteral("success"));
}
