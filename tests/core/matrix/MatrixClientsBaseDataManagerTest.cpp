// Per-account data for notifications, read through each account's client:
// direct chats from its stored account data, and single-event decryption.

#include "AccountsFixture.h"
#include "FakeTransport.h"
#include "Await.h"
#include "Clock.h"
#include "MatrixClientsBaseDataManager.h"
#include "MatrixStore.h"
#include "QtGTestPrinters.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using matrix::MatrixClient;
using matrix::MatrixEvent;

namespace {

const QString kMe = QStringLiteral("@me:example.org");

class BaseDataTest : public ::testing::Test {
protected:
    // A client whose database holds a session and the given "m.direct".
    std::unique_ptr<MatrixClient> client(const QString &name, const QJsonObject &direct)
    {
        auto store = std::shared_ptr<matrix::MatrixStore>(
            matrix::MatrixStore::open(m_dir.filePath(name + ".db"), QStringLiteral("key")));
        store->saveSession({QStringLiteral("https://example.org"), kMe, QStringLiteral("token"), QStringLiteral("D")});
        if (!direct.isEmpty())
            store->saveAccountData({}, QStringLiteral("m.direct"), direct);
        matrix::MatrixClientConfig config;
        config.clientName = name;
        auto made = std::make_unique<MatrixClient>(config, m_transport, Clock::system(), store);
        await(made->init(false));
        return made;
    }

    QTemporaryDir m_dir;
    matrix::test::FakeTransport m_transport;
};

// An account started without syncing (the background start) answers from
// its stored account data, through its client.
TEST_F(BaseDataTest, DirectChatsComeFromTheClientsStoredAccountData)
{
    const QJsonObject direct{{"@friend:example.org", QJsonArray{"!dm:example.org"}},
                             {"not a user id", QJsonArray{"!odd:example.org"}}};
    auto account = client("a", direct);
    MatrixClientsBaseDataManager manager;
    manager.addClientData(account.get());
    ASSERT_EQ(manager.client("a"), account.get());
    EXPECT_EQ(manager.directChats("a").value("@friend:example.org"), QStringList{"!dm:example.org"});

    struct Case {
        QString roomId;
        std::optional<QString> partner;
    };
    const Case cases[] = {
        {"!dm:example.org", QString("@friend:example.org")},
        {"!odd:example.org", std::nullopt},
        {"!other:example.org", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(manager.getDirectChatMatrixID("a", c.roomId), c.partner) << c.roomId.toStdString();
        EXPECT_EQ(manager.isDirectChat("a", c.roomId), c.partner.has_value()) << c.roomId.toStdString();
    }
}

TEST_F(BaseDataTest, AccountsWithoutAnEntryOrWhoseClientWentAreNeitherDirectNorDecrypted)
{
    MatrixClientsBaseDataManager manager;
    MatrixEvent event;
    event.eventId = QStringLiteral("$e");
    event.type = QStringLiteral("m.room.encrypted");
    event.content = QJsonObject{{"ciphertext", "x"}};
    EXPECT_FALSE(manager.isDirectChat("nobody", "!dm:example.org"));
    EXPECT_EQ(await(manager.tryDecrypt("nobody", event)).content, event.content) << "unchanged";

    auto account = client("gone", {{"@friend:example.org", QJsonArray{"!dm:example.org"}}});
    manager.addClientData(account.get());
    EXPECT_TRUE(manager.isDirectChat("gone", "!dm:example.org"));
    account.reset();
    EXPECT_FALSE(manager.isDirectChat("gone", "!dm:example.org"));
    EXPECT_TRUE(manager.directChats("gone").isEmpty());
    EXPECT_EQ(await(manager.tryDecrypt("gone", event)).content, event.content);
}

// Decryption is the client's own: an account without end-to-end encryption
// gives the event marked with that reason, as every other path of the
// client does.
TEST_F(BaseDataTest, DecryptionGoesThroughTheAccountsClient)
{
    auto account = client("a", {});
    MatrixClientsBaseDataManager manager;
    manager.addClientData(account.get());
    MatrixEvent event;
    event.eventId = QStringLiteral("$e");
    event.roomId = QStringLiteral("!r:example.org");
    event.type = QStringLiteral("m.room.encrypted");
    event.content = QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "x"}, {"session_id", "s"}};
    const MatrixEvent shown = await(manager.tryDecrypt("a", event));
    EXPECT_EQ(shown.type, "m.room.encrypted");
    EXPECT_EQ(shown.content.value("msgtype").toString(), "m.bad.encrypted");
    EXPECT_EQ(shown.content.value("body").toString(), "Encryption is not enabled in your client.");
}

TEST_F(BaseDataTest, AnEntryIsKeptUntilItsAccountSignsOut)
{
    auto account = client("a", {});
    MatrixClientsBaseDataManager manager;
    manager.addClientData(account.get());
    // Another client under the same name does not replace the entry.
    matrix::MatrixClientConfig config;
    config.clientName = QStringLiteral("a");
    MatrixClient impostor(config, m_transport, Clock::system());
    manager.addClientData(&impostor);
    EXPECT_EQ(manager.client("a"), account.get());
    manager.removeClientData("a");
    EXPECT_FALSE(manager.contains("a"));
}

} // namespace
