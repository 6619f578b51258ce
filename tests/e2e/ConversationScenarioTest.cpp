// Reading and writing a conversation with another client (matrix-nio): what
// arrives shows as its sender meant it, what we send reaches her as sent.

#include "Scenario.h"

#include <QJsonArray>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class Conversation : public Scenario {};

TEST_F(Conversation, TextsGoBothWaysInAnEncryptedRoom)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Plans")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QJsonObject sent = nio.call("send_text", {{"room_id", roomId}, {"body", "Hello from nio"}});
    ASSERT_PEER(sent);
    ASSERT_TRUE(app.waitText(QStringLiteral("Hello from nio"), 60s));

    ASSERT_TRUE(app.sendText(QStringLiteral("Hello from Quelt")));
    const QJsonObject got = nio.call("wait_text", {{"room_id", roomId}, {"body", "Hello from Quelt"}, {"timeout_ms", 60000}});
    ASSERT_PEER(got);
    EXPECT_EQ(got.value("sender").toString(), me.userId);
    EXPECT_TRUE(got.value("decrypted").toBool()) << "it reached the other client encrypted";
    app.screenshot(QStringLiteral("e2e-encrypted-texts"));
}

} // namespace
