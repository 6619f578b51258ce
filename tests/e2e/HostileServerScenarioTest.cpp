// A server whose sync answers carry one event nothing can read (text that
// is not UTF-8): the account still loads, the chat shows that event as
// unreadable where it was and the messages after it as they are.

#include "Scenario.h"

#include <QJsonArray>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

const QString kMarker = QStringLiteral("Spoiled 1");

class HostileServer : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        if (HasFatalFailure())
            return;
        if (!E2eServer::isTestHomeserver())
            GTEST_SKIP() << "a real server sends no broken events on request";
        // Only our user gets the broken answers: the other side reads them
        // with a reader of its own.
        const QString failed = spoiling.start({QStringLiteral("--spoil-sync-text"), kMarker,
                                               QStringLiteral("--spoil-sync-for"), QStringLiteral("@e2e")});
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_NO_FATAL_FAILURE(useServer(spoiling.url()));
    }
    TestHomeserverProcess spoiling;
};

TEST_F(HostileServer, AnEventThatCannotBeReadLeavesTheRestOfTheAccount)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Spoiled")));
    // Sent before we sign in: the first sync brings it.
    const QJsonObject spoiled = nio.call("send_texts", {{"room_id", roomId}, {"prefix", "Spoiled"}, {"count", 1}});
    ASSERT_PEER(spoiled);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(server(), me.userId, me.password));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    ASSERT_PEER(nio.call("send_texts", {{"room_id", roomId}, {"prefix", "After it"}, {"count", 1}}));

    const QString spoiledId = spoiled.value("event_ids").toArray().first().toString();
    QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + spoiledId, 60s);
    ASSERT_NE(bubble, nullptr) << "the unreadable event is not shown where it was";
    EXPECT_TRUE(app.waitUntil(
        [&] { return app.shownText(QStringLiteral("This event cannot be read."), bubble) != nullptr; },
        QStringLiteral("the unreadable notice in its bubble")));
    EXPECT_TRUE(app.waitText(QStringLiteral("After it 1"), 60s)) << "the messages after it do not arrive";
    EXPECT_EQ(app.shownText(QStringLiteral("The server's answers cannot be read. Trying again…")), nullptr);
}

} // namespace
