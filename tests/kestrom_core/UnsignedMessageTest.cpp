// The unsigned message owns one core object at a time: wrapping reads its
// hash and expiry, refreshing swaps in the core's new object and releases
// the old one, and a failed wrap leaves nothing behind.
#include "FakeKestromCore.h"
#include "UnsignedMessage.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using test::FakeKestromCore;

CoreHandle prepared(FakeKestromCore &core)
{
    return core.createExternalMessage(Address(QStringLiteral("0:") + QString(64, u'1')), "{}", "transfer", std::nullopt,
                                      "{}", PublicKey(QStringLiteral("ab")), 60);
}

TEST(UnsignedMessageTest, RefreshSwapsTheCoreObjectAndDisposeReleasesIt)
{
    FakeKestromCore core;
    core.answerText("unsignedMessageHash", "h1");
    core.answerText("unsignedMessageHash", "h2");
    core.answer("unsignedMessageExpireAt", 100);
    core.answer("unsignedMessageExpireAt", 160);
    auto message = UnsignedMessage::create(core, prepared(core));
    EXPECT_EQ(message.hash(), "h1");
    EXPECT_EQ(message.expireAt(), 100u);
    EXPECT_EQ(message.expireAtTime().toSecsSinceEpoch(), 100);

    message.refreshTimeout();
    EXPECT_EQ(message.hash(), "h2");
    EXPECT_EQ(message.expireAt(), 160u);
    EXPECT_EQ(core.liveHandles(), 1u); // the old object went back to the core
    EXPECT_EQ(core.releases(), 1u);

    core.answer("signUnsignedMessage", {{"hash", "h2"}, {"expireAt", 160}, {"boc", "te6signed"}});
    const auto signedMessage = message.sign("c2lnbmF0dXJl");
    EXPECT_EQ(signedMessage.boc, "te6signed");
    EXPECT_EQ(core.lastCall("signUnsignedMessage")->args["signature"], "c2lnbmF0dXJl");
    // Logs see the hash, never the bag of cells that carries the signature.
    const QString logged = describeForLog(signedMessage);
    EXPECT_TRUE(logged.contains(QStringLiteral("h2")));
    EXPECT_FALSE(logged.contains(QStringLiteral("te6signed")));

    message.dispose();
    EXPECT_TRUE(message.isDisposed());
    EXPECT_EQ(core.liveHandles(), 0u);
    EXPECT_THROW(message.signFake(), CoreReleasedError);
    message.dispose();
    EXPECT_EQ(core.releases(), 2u);
}

TEST(UnsignedMessageTest, AFailedWrapReleasesTheHandle)
{
    for (const char *failing : {"unsignedMessageHash", "unsignedMessageExpireAt"}) {
        SCOPED_TRACE(failing);
        FakeKestromCore core;
        core.answerText("unsignedMessageHash", "h");
        core.answer("unsignedMessageExpireAt", 1);
        core.fail(failing, "broken message");
        EXPECT_THROW(UnsignedMessage::create(core, prepared(core)), walletcore::WalletCoreError);
        EXPECT_EQ(core.liveHandles(), 0u);
    }
}

TEST(UnsignedMessageTest, AFailedRefreshKeepsTheCurrentMessage)
{
    FakeKestromCore core;
    core.answerText("unsignedMessageHash", "h1");
    core.answer("unsignedMessageExpireAt", 100);
    auto message = UnsignedMessage::create(core, prepared(core));
    core.fail("refreshUnsignedMessage", "clock unavailable");
    EXPECT_THROW(message.refreshTimeout(), walletcore::WalletCoreError);
    EXPECT_FALSE(message.isDisposed());
    EXPECT_EQ(message.hash(), "h1");
    EXPECT_EQ(core.liveHandles(), 1u);
}

} // namespace
} // namespace quelt::kestrom
