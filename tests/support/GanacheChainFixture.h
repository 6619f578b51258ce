#pragma once

// A loopback ganache chain (tests/peers/ethereum/chain.js, on a port the
// system picks) that all cases of a suite share: its accounts come from the
// test phrase, and it carries the test token. The target defines
// QUELT_ETHEREUM_PEER_DIR and finds NodePeer.h (tests/features/wallet/chains).

#include "NodePeer.h"

#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace quelt::test {

// What the chain is made from, and the Ethereum peer scripts beside it.
namespace ganache {

inline const QStringList TestPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
        .split(u' ');
// The first account of the test phrase, which the chain funds.
inline const QString TestAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
// The third account of the test phrase, in lower case as a chat member's
// binding may give it.
inline const QString Recipient = QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a");
inline constexpr quint64 ChainId = 1337;

inline QString peerScript(const char *name)
{
    return QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/") + QLatin1String(name);
}

} // namespace ganache

class GanacheChainFixture : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        chain = new NodeService(ganache::peerScript("chain.js"),
                                {QStringLiteral("0"), ganache::TestPhrase.join(u' '), QString::number(ganache::ChainId)});
    }
    static void TearDownTestSuite()
    {
        delete chain;
        chain = nullptr;
    }

protected:
    // A case fails at once when the chain did not start.
    void SetUp() override { ASSERT_FALSE(chain->ready().isEmpty()) << chain->error().toStdString(); }

    // The chain's JSON-RPC address.
    static QUrl chainUrl() { return QUrl(chain->ready().value("url").toString()); }
    // The test token's contract, as the chain deployed it.
    static QString tokenAddress() { return chain->ready().value("token").toString(); }

    static inline NodeService *chain = nullptr;
};

} // namespace quelt::test
