// An independent member, matrix-nio, is invited to a gated group our client
// creates, joins it and reads both gate events exactly as written.

#include "Await.h"
#include "GroupCreation.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::test::await;

namespace {
// Adds nothing of its own; it gives the test a suite name, while the peer process, its user and
// the transport come from the base fixture.
class GroupCreationPeer : public test::NioPeerFixture {};
} // namespace

TEST_F(GroupCreationPeer, AnInvitedNioMemberJoinsAndReadsBothGatesAsWritten)
{
    // A fatal assertion inside a helper returns from the helper alone, so the macro is what stops
    // this test when registration fails.
    ASSERT_NO_FATAL_FAILURE(registerPeer("nio"));

    auto alice = tesths::registerAndSignIn("grp-peer", transport).client;
    alice->startSync();
    QStringList opened;
    QList<std::exception_ptr> errors;
    // The callbacks hold references to the locals above, which are declared before the step and so
    // outlive it.
    GroupCreationServices services;
    services.client = alice.get();
    services.isEver = [] { return true; };
    services.openGroup = [&opened](const QString &roomId) { opened << roomId; };
    services.reportError = [&errors](std::exception_ptr e) { errors << e; };
    CreatingGroupSettingsModel step(services);

    GateToken bonus;
    bonus.chain = UserWalletBlockchain::venom;
    bonus.address = "0:77bonus";
    bonus.name = "Bonus ✓";
    bonus.symbol = "BNS";
    bonus.decimals = 2;
    bonus.iconUrl = "https://example.org/bns.png";
    CreateGroupModel model;
    model.name = "Gated for nio";
    model.isPrivate = true;
    model.selectUsers = {{peerUser, "nio"}};
    model.nftAddress = "0:11aa22bb";
    model.walletToken = bonus;
    // 150 is the typed amount in the token's smallest unit: 1.5 with 2 decimals.
    model.walletTokenAmount = TokenAmount{"1.5", 150};
    await(step.createGroup(model));
    alice->stopSync();
    ASSERT_TRUE(errors.isEmpty());
    ASSERT_EQ(opened.size(), 1);
    const QString roomId = opened.first();

    ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
    // Rebuilding the request from the same model gives the expected contents. This checks that
    // they come through the server unchanged.
    const auto request = createGroupRequest(model);
    for (const auto &entry : request.initialState) {
        SCOPED_TRACE(entry.type.toStdString());
        const QJsonObject read = peer.call("room_state", {{"room_id", roomId}, {"type", entry.type}});
        ASSERT_OK(read);
        EXPECT_EQ(read.value("content").toObject(), entry.content);
    }
    // Encryption is not set on the model, so the two entries are the gates. The count also keeps
    // an empty list from passing the loop unnoticed.
    EXPECT_EQ(request.initialState.size(), 2);
    EXPECT_EQ(peer.call("quit").value("ok").toBool(), true);
}
