/*
 * Checks when a bootstrap can start and that it takes only the answer its current step asks for.
 * The fixture builds a client with no secrets; setEncryption has to come before SecureBootstrap is
 * constructed, or the constructor throws. The second test then puts ten wrong answers to one
 * bootstrap and looks at the step afterwards.
 */
#include "FakeEncryption.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "secrets/AccountSecrets.h"
#include "secrets/SecretStorage.h"
#include "secrets/SecureBootstrap.h"

#include "Await.h"
#include "Clock.h"

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

class SecureBootstrapTest : public ::testing::Test {
protected:
    SecureBootstrapTest() : m_client(config(), m_transport, quelt::Clock::system()) {}
    static MatrixClientConfig config()
    {
        MatrixClientConfig c;
        c.clientName = QStringLiteral("dialogue");
        return c;
    }
    // Declared before m_client because the client's constructor receives it and members are built
    // in declaration order.
    QtHttpTransport m_transport;
    MatrixClient m_client;
    test::FakeEncryption m_encryption{QStringLiteral("@u:x"), QStringLiteral("DEV")};
};

TEST_F(SecureBootstrapTest, NeedsTheDevicesEncryption)
{
    EXPECT_THROW(SecureBootstrap(AccountSecrets::of(m_client)), BootstrapException);
}

TEST_F(SecureBootstrapTest, AnswersOutsideTheCurrentQuestionAreRefused)
{
    AccountSecrets::of(m_client).setEncryption(&m_encryption);
    SecureBootstrap bootstrap(AccountSecrets::of(m_client));
    ASSERT_EQ(bootstrap.step(), BootstrapStep::AskNewSecretStorage) << "an account without secrets";
    EXPECT_EQ(describe(bootstrap.state()), QStringLiteral("BootstrapState.askNewSecretStorage()"));
    EXPECT_FALSE(bootstrap.hasSecretStorageKey());
    EXPECT_TRUE(bootstrap.recoveryKey().isEmpty());

    // The lambdas share one bootstrap, so an answer that got through could also show in those
    // after it. unlockSecretStorage is awaited because its refusal may arrive only with the
    // result.
    const std::vector<std::pair<const char *, std::function<void()>>> answers = {
        {"wipeSecretStorage", [&] { bootstrap.wipeSecretStorage(true); }},
        {"useExistingSecretStorage", [&] { bootstrap.useExistingSecretStorage(true); }},
        {"unlockedOldSecretStorage", [&] { bootstrap.unlockedOldSecretStorage(); }},
        {"ignoreBadSecrets", [&] { bootstrap.ignoreBadSecrets(); }},
        {"unlockSecretStorage", [&] { quelt::test::await(bootstrap.unlockSecretStorage(QStringLiteral("key"))); }},
        {"openExistingSecretStorage", [&] { bootstrap.openExistingSecretStorage(); }},
        {"wipeCrossSigning", [&] { bootstrap.wipeCrossSigning(false); }},
        {"setupCrossSigning", [&] { bootstrap.setupCrossSigning(); }},
        {"wipeOnlineKeyBackup", [&] { bootstrap.wipeOnlineKeyBackup(false); }},
        {"setupOnlineKeyBackup", [&] { bootstrap.setupOnlineKeyBackup(); }},
    };
    for (const auto &[name, answer] : answers) {
        try {
            answer();
            ADD_FAILURE() << name << " was accepted";
        } catch (const BootstrapException &e) {
            // The exception carries the step at which the answer was refused. An exception of
            // another type leaves the loop and fails the test.
            EXPECT_EQ(e.state(), BootstrapStep::AskNewSecretStorage) << name;
        }
    }
    EXPECT_EQ(bootstrap.step(), BootstrapStep::AskNewSecretStorage) << "a refused answer changes nothing";
}

} // namespace
