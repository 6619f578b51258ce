// The Ethereum repository, client and ERC-20 binding against a loopback
// ganache chain whose accounts come from the test phrase; ethers reads our
// signed transactions independently.

#include "Await.h"
#include "ChainError.h"
#include "Erc20.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "GanacheChainFixture.h"
#include "LegacyTransaction.h"

#include <gtest/gtest.h>

using namespace quelt;
using chains::ChainError;
using chains::UInt256;
using namespace quelt::test::ganache;
using test::await;

namespace {

// Counts what reaches the node.
class CountingTransport final : public chains::IJsonRpcTransport {
public:
    explicit CountingTransport(std::shared_ptr<chains::IJsonRpcTransport> inner) : m_inner(std::move(inner)) {}
    int requests = 0;
    QCoro::Task<QJsonObject> post(QJsonObject body) override
    {
        ++requests;
        co_return co_await m_inner->post(body);
    }

private:
    std::shared_ptr<chains::IJsonRpcTransport> m_inner;
};

class EthereumChain : public test::GanacheChainFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GanacheChainFixture::SetUp());
        http = std::make_shared<chains::ChainHttp>();
        transport = std::make_shared<CountingTransport>(
            std::make_shared<chains::HttpJsonRpcTransport>(http, chainUrl()));
        repository = std::make_unique<EthereumRepository>(transport);
        rpc = std::make_unique<chains::JsonRpcClient>(transport);
    }

    crypto::SecureBytes testKey() { return await(repository->getPrivateKeyBySeed(TestPhrase)); }

    QJsonObject receipt(const QString &hash)
    {
        return await(rpc->call(QStringLiteral("eth_getTransactionReceipt"), QJsonArray{hash})).toObject();
    }

    static UInt256 quantity(const QJsonValue &value) { return *chains::uint256::fromHexQuantity(value.toString()); }

    std::shared_ptr<chains::ChainHttp> http;
    std::shared_ptr<CountingTransport> transport;
    std::unique_ptr<EthereumRepository> repository;
    std::unique_ptr<chains::JsonRpcClient> rpc;
};

TEST_F(EthereumChain, TheTestPhraseGivesTheFundedAccountThroughStoreAndClient)
{
    const crypto::SecureBytes key = testKey();
    ASSERT_EQ(key.size(), 32u);
    const QByteArray address = chains::EthereumClient::addressOf(key.view());
    EXPECT_EQ(chains::EthereumAddress::checksummed(address), TestAddress);

    EthereumStorage storage(std::make_shared<InMemorySecureStorage>());
    await(storage.setAddress(QStringLiteral("@alice:example.org"), address));
    const auto stored = await(storage.getAddress(QStringLiteral("@alice:example.org")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(chains::EthereumAddress::checksummed(*stored), TestAddress);
    // ganache funded the same account from the same phrase.
    EXPECT_GT(await(repository->getEthBalance(TestAddress)), UInt256(0));

    // A phrase whose key starts with a zero byte keeps all 32 bytes.
    const crypto::SecureBytes zeroLed = await(repository->getPrivateKeyBySeed(
        QStringLiteral("now height season evil beauty kid field trumpet start double visual orphan").split(u' ')));
    EXPECT_EQ(zeroLed.toHex(), QStringLiteral("002917931711eecf319683ff8e5180abcbddcadc4f33b3557a5c96f5b3189c1b"));
    EXPECT_EQ(chains::EthereumAddress::checksummed(chains::EthereumClient::addressOf(zeroLed.view())),
              QStringLiteral("0xDD4293C761151Ebc18EFe92d17da5D5287eFaf7a"));
}

TEST_F(EthereumChain, EtherTransferLandsAndCostsValuePlusGas)
{
    const UInt256 before = await(repository->getEthBalance(TestAddress));
    const UInt256 recipientBefore = await(repository->getEthBalance(Recipient));
    const UInt256 value = UInt256(250'000'000'000'000'000ULL);
    EXPECT_EQ(await(repository->getEstimateGasEthereum(TestAddress, Recipient, value)), UInt256(21000));
    const UInt256 price = await(repository->gasPrice());
    EXPECT_GT(price, UInt256(0));

    chains::EthereumTransaction tx;
    tx.to = chains::EthereumClient::parseAddress(Recipient);
    tx.value = value;
    const QString hash = await(repository->sendTransaction(tx, testKey()));

    const QJsonObject landed = receipt(hash);
    ASSERT_EQ(landed.value("status").toString(), QStringLiteral("0x1"));
    const UInt256 fee = quantity(landed.value("gasUsed")) * quantity(landed.value("effectiveGasPrice"));
    EXPECT_EQ(quantity(landed.value("effectiveGasPrice")), price);
    EXPECT_EQ(await(repository->getEthBalance(TestAddress)), before - value - fee);
    EXPECT_EQ(await(repository->getEthBalance(Recipient)), recipientBefore + value);
}

TEST_F(EthereumChain, Erc20ReadsAndTransfersThroughTheBinding)
{
    const auto token = repository->getErc20Contract(tokenAddress());
    EXPECT_EQ(await(token->name()), QStringLiteral("Quelt Test Token"));
    EXPECT_EQ(await(token->symbol()), QStringLiteral("QTT"));
    EXPECT_EQ(await(token->decimals()), UInt256(6));
    const QByteArray holder = chains::EthereumClient::parseAddress(TestAddress);
    const QByteArray recipient = chains::EthereumClient::parseAddress(Recipient);
    const UInt256 held = await(token->balanceOf(holder));
    EXPECT_GT(held, UInt256(0));
    const UInt256 recipientHeld = await(token->balanceOf(recipient));

    EXPECT_GT(await(repository->getEstimateGasToken(1234, token, Recipient, TestAddress)), UInt256(21000));
    // More than the sender holds: the node refuses the estimate.
    try {
        await(repository->getEstimateGasToken(held + 1, token, Recipient, TestAddress));
        ADD_FAILURE() << "the node accepted a transfer above the balance";
    } catch (const ChainError &error) {
        EXPECT_EQ(error.kind(), ChainError::Kind::Rpc);
    }

    const UInt256 etherBefore = await(repository->getEthBalance(Recipient));
    const QString hash = await(token->transfer(recipient, 1234, testKey()));
    EXPECT_EQ(receipt(hash).value("status").toString(), QStringLiteral("0x1"));
    EXPECT_EQ(await(token->balanceOf(holder)), held - 1234);
    EXPECT_EQ(await(token->balanceOf(recipient)), recipientHeld + 1234);
    // The transfer went to the contract with no ether attached.
    EXPECT_EQ(await(repository->getEthBalance(Recipient)), etherBefore);
    const QJsonObject sent = await(rpc->call(QStringLiteral("eth_getTransactionByHash"), QJsonArray{hash})).toObject();
    EXPECT_EQ(sent.value("to").toString(), chains::EthereumAddress::lowerCase(token->contractAddress()));
    EXPECT_EQ(quantity(sent.value("value")), UInt256(0));
}

TEST_F(EthereumChain, RawTransactionsWeSignAreTakenUnderTheHashWeCompute)
{
    const crypto::SecureBytes key = testKey();
    const auto client = repository->client();
    const QByteArray sender = chains::EthereumClient::addressOf(key.view());
    chains::LegacyTransaction tx;
    tx.nonce = await(client->getTransactionCount(sender));
    tx.gasPrice = await(client->gasPrice());
    tx.gasLimit = 21000;
    tx.to = chains::EthereumClient::parseAddress(Recipient);
    tx.value = 7;
    const QByteArray raw = tx.sign(key.view(), await(client->netVersion()));
    const QString hash = await(client->sendRawTransaction(raw));
    EXPECT_EQ(hash, chains::toHexData(chains::LegacyTransaction::hashOf(raw)));
    EXPECT_EQ(receipt(hash).value("status").toString(), QStringLiteral("0x1"));
    // The same bytes again are refused by the node, and the refusal is an Rpc error.
    try {
        await(client->sendRawTransaction(raw));
        ADD_FAILURE() << "a replayed transaction was taken";
    } catch (const ChainError &error) {
        EXPECT_EQ(error.kind(), ChainError::Kind::Rpc);
    }
}

TEST_F(EthereumChain, BrokenChecksumsFailBeforeAnyRequest)
{
    QString flipped = TestAddress;
    flipped[6] = flipped[6].isUpper() ? flipped[6].toLower() : flipped[6].toUpper(); // 'E' of "EfFD"
    ASSERT_NE(flipped, TestAddress);
    const int before = transport->requests;
    const auto kindOf = [](auto &&action) {
        try {
            action();
        } catch (const ChainError &error) {
            return error.kind();
        }
        return ChainError::Kind::Network;
    };
    EXPECT_EQ(kindOf([&] { await(repository->getEthBalance(flipped)); }), ChainError::Kind::InvalidArgument);
    EXPECT_EQ(kindOf([&] { await(repository->getEstimateGasEthereum(TestAddress, flipped, 1)); }),
              ChainError::Kind::InvalidArgument);
    EXPECT_EQ(kindOf([&] { repository->getErc20Contract(flipped); }), ChainError::Kind::InvalidArgument);
    EXPECT_EQ(transport->requests, before);
    // The all-lower-case form of the same address is taken as it is.
    EXPECT_GT(await(repository->getEthBalance(TestAddress.toLower())), UInt256(0));
}

TEST(EthereumPeer, EthersReadsOurSignedTransactionsAndChecksums)
{
    const crypto::SecureBytes key = await(EthereumRepository(std::shared_ptr<chains::IJsonRpcTransport>())
                                              .getPrivateKeyBySeed(TestPhrase));
    struct Case {
        quint64 chainId;
        quint64 nonce;
        QByteArray data;
        UInt256 value;
    } cases[] = {
        {1, 0, {}, UInt256(1)},
        {ChainId, 7, QByteArray::fromHex("deadbeef"), UInt256(0)},
        {11155111, 300, QByteArray(100, '\x01'), ~UInt256(0) >> 8},
    };
    for (const Case &c : cases) {
        chains::LegacyTransaction tx;
        tx.nonce = c.nonce;
        tx.gasPrice = UInt256(2'000'000'000ULL);
        tx.gasLimit = 90000;
        tx.to = chains::EthereumClient::parseAddress(Recipient);
        tx.value = c.value;
        tx.data = c.data;
        const QByteArray raw = tx.sign(key.view(), c.chainId);
        const QJsonObject seen = test::runNodeScript(peerScript("decode.js"), {"tx", chains::toHexData(raw)});
        ASSERT_FALSE(seen.contains("error")) << seen.value("error").toString().toStdString();
        EXPECT_EQ(seen.value("type").toInt(-1), 0);
        EXPECT_EQ(seen.value("from").toString(), TestAddress);
        EXPECT_EQ(seen.value("chainId").toString(), QString::number(c.chainId));
        EXPECT_EQ(seen.value("nonce").toInteger(), qint64(c.nonce));
        EXPECT_EQ(seen.value("data").toString(), chains::toHexData(c.data));
        EXPECT_EQ(seen.value("value").toString(), chains::uint256::toDecimal(c.value));
        EXPECT_EQ(seen.value("to").toString().toLower(), Recipient);
        EXPECT_EQ(seen.value("hash").toString(), chains::toHexData(chains::LegacyTransaction::hashOf(raw)));
    }

    for (const QString &address : {TestAddress.toLower(), Recipient, QStringLiteral("0x") + QString(40, u'0'),
                                   QStringLiteral("0xFB6916095CA1DF60BB79CE92CE3EA74C37C5D359")}) {
        const QJsonObject seen = test::runNodeScript(peerScript("decode.js"), {"checksum", address});
        EXPECT_EQ(chains::EthereumAddress::checksummed(chains::EthereumClient::parseAddress(address)),
                  seen.value("checksummed").toString());
    }
}

} // namespace
