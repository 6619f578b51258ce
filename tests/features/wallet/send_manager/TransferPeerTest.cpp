// matrix-nio, a member of the room, receives the transfer message and the
// donation with exactly the keys they are made of, and reads markup in a
// comment or an NFT name as text. The donation's relation is checked
// against the "m.reaction" annotation example of the Matrix client-server API.

#include "NioPeerFixture.h"
#include "ScriptedRegistry.h"
#include "SignedInClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::sendmanager;

namespace {

// A set drops the order, so the comparisons are about which keys exist and nothing else.
QSet<QString> keysOf(const QJsonObject &object)
{
    // The list needs a name because both iterators must come from the same container; two calls of
    // keys() would return two separate lists.
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

class TransferPeer : public quelt::test::NioPeerFixture {
protected:
    void SetUp() override
    {
        NioPeerFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // sign-in and the peer's registration would still run.
        if (IsSkipped())
            return;
        me = tesths::registerAndSignIn("y8peer", transport);
        // The pointer is borrowed: "me" keeps ownership, so it has to stay in place for as long as
        // the tests use the client.
        client = me.client.get();
        // A fatal failure inside a helper ends only the helper. The macro carries it up here, so
        // that no room is opened for a peer that failed to register.
        ASSERT_NO_FATAL_FAILURE(registerPeer("nio"));
        ASSERT_NO_FATAL_FAILURE(openRoom());
        manager = std::make_unique<WalletSendManager>(WalletSendManager::Sources{}, screens);
    }

    void TearDown() override
    {
        if (peer.call("quit").isEmpty())
            return;
    }

    // Waiting runs the event loop, which lets the post make progress, and ends when the state
    // leaves "posting" or after 30 seconds. The checks do not stop the test, so after a failure
    // the id is still returned and later steps may fail too.
    QString post(TransferPost *sent)
    {
        EXPECT_TRUE(QTest::qWaitFor([sent] { return sent->state() != QLatin1String("posting"); }, 30'000));
        EXPECT_EQ(sent->state(), "posted");
        return sent->eventId();
    }

    matrix::MatrixClient *client = nullptr;
    std::shared_ptr<quelt::test::RecordingScreens> screens = std::make_shared<quelt::test::RecordingScreens>();
    std::unique_ptr<WalletSendManager> manager;
    QObject screen;
};

TEST_F(TransferPeer, ThePeerReadsTheReportsWithTheirKeysAndMarkupAsText)
{
    // With no symbol given the message must name the coin itself, which the check for "TRX" below
    // relies on.
    const WalletSendResult tron =
        WalletSendResultTron{"TXYZabcdefghij1234", "10", std::nullopt, "tid", QString("<b>x</b><script>"), std::nullopt};
    const QString messageId = post(manager->sendMessage(&screen, client, roomId, tron));

    // The msgtype filter is needed because the transfer and the NFT message are both
    // m.room.message events in the same room.
    const QJsonObject message =
        peer.call("wait_event", {{"room_id", roomId}, {"type", "m.room.message"}, {"msgtype", "m.quelt.wallet.send"}});
    ASSERT_OK(message);
    const QJsonObject content = message.value("content").toObject();
    // The equality also shows that no key was added or lost between building the content and the
    // peer reading it.
    EXPECT_EQ(keysOf(content), (QSet<QString>{"transaction", "amount", "symbol", "msgtype", "body", "format",
                                              "formatted_body"}));
    EXPECT_EQ(content.value("symbol").toString(), "TRX");
    for (const char *key : {"body", "formatted_body"}) {
        const QString text = content.value(key).toString();
        EXPECT_TRUE(text.contains("&lt;b&gt;x&lt;/b&gt;&lt;script&gt;")) << key << ": " << text.toStdString();
        EXPECT_FALSE(text.contains("<b>") || text.contains("<script")) << key << ": " << text.toStdString();
    }

    // The transaction object is empty here, yet the key "transaction" is still expected among the
    // keys below: an empty object is sent, not left out.
    const WalletSendResult nft =
        WalletSendResultEverNft{{}, "h", "0:n", QString("<i>cat</i>"), "https://pics/cat.png", "0:d", "0:d", "ever"};
    post(manager->sendMessage(&screen, client, roomId, nft));
    const QJsonObject nftMessage =
        peer.call("wait_event", {{"room_id", roomId}, {"type", "m.room.message"}, {"msgtype", "m.quelt.wallet.nft"}});
    ASSERT_OK(nftMessage);
    const QJsonObject nftContent = nftMessage.value("content").toObject();
    EXPECT_EQ(keysOf(nftContent),
              (QSet<QString>{"transaction", "name", "src", "msgtype", "body", "format", "formatted_body"}));
    EXPECT_FALSE(nftContent.value("body").toString().contains("<i>"));
    EXPECT_FALSE(nftContent.value("formatted_body").toString().contains("<i>"));

    // The donation points to the first message through messageId, not to the NFT message posted
    // just before it. The event_id check at the end depends on this.
    post(manager->sendDonate(&screen, client, roomId, messageId, tron));
    const QJsonObject reaction = peer.call("wait_event", {{"room_id", roomId}, {"type", "m.reaction"}});
    ASSERT_OK(reaction);
    const QJsonObject donation = reaction.value("content").toObject();
    EXPECT_EQ(keysOf(donation), (QSet<QString>{"transaction", "amount", "symbol", "network", "msgtype", "body",
                                               "icon", "m.relates_to"}));
    EXPECT_EQ(donation.value("msgtype").toString(), "m.quelt.wallet.donate");

    QFile fixture(QStringLiteral(QUELT_REACTION_FIXTURE));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonObject example = QJsonDocument::fromJson(fixture.readAll()).object();
    const QJsonObject exampleRelation = example.value("content").toObject().value("m.relates_to").toObject();
    const QJsonObject relation = donation.value("m.relates_to").toObject();
    // The example supplies the relation's shape, its keys, and the fixed rel_type. The event id
    // and the key are this test's own, so for those only the string type is compared with the
    // example, and the values are checked separately.
    EXPECT_EQ(keysOf(relation), keysOf(exampleRelation));
    for (const QString &key : exampleRelation.keys())
        EXPECT_TRUE(relation.value(key).isString()) << key.toStdString();
    EXPECT_EQ(relation.value("rel_type"), exampleRelation.value("rel_type"));
    EXPECT_EQ(relation.value("event_id").toString(), messageId);
    EXPECT_EQ(relation.value("key").toString(), "donate_tron_TRX_10_tid");
}

} // namespace
