// The wallet repositories reaching the network through the program's own
// HTTP client: the network in memory served on a loopback port, the core
// reading and sending through a JSON-RPC transport the transport repository
// built.
#include "LoopbackNetwork.h"

#include <KestromCore.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <WalletHttpClients.h>
#include <storage/TransactionStores.h>

#include <Await.h>
#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <HttpTransport.h>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using quelt::test::LoopbackNetwork;
using walletcore::BigInt;
using walletcore::StdAddress;

using Store = TonWalletStorageService<FoundTonTransaction>;

TEST(WalletRepositoryOverHttp, AWalletByKeyShowsItsBalanceAndATransferGoesOutOnceAndComesBack)
{
    // The system clock is used here, so the waits below take real time and the intervals have to
    // be short.
    LoopbackNetwork network(Clock::system());
    network.confirmAfterPolls = 2;
    // A port the system picks: tests run side by side.
    const quint16 port = network.serve(0);
    // serve() was given 0 to ask for a free port and returns the one in use, so a 0 coming back
    // means that nothing is listening.
    ASSERT_NE(port, 0) << "no loopback port";

    // The HTTP layers are stacked by reference, so each must be declared before the one that uses
    // it and is destroyed after it.
    matrix::QtHttpTransport http;
    WalletHttpClient shared(http, Clock::system(), WalletHttpOptions{10s, 1 << 20});
    auto client = std::make_shared<JrpcHttpClient>(shared);
    KestromCore core;
    TransportRepositoryImpl transports(core, TransportRepositoryImpl::bindingTo(core),
                                       &CurrencyRegistry::registerNativeCoin);
    TransportStrategy strategy;
    // The address is read from the network only now, since the port in it is known once serving
    // has begun.
    strategy.transport = await(TransportRepositoryImpl::createJrpcTransport(client, network.url(),
                                                                            QStringLiteral("mainnet"),
                                                                            QStringLiteral("Loopback")));
    strategy.nativeTokenTicker = QStringLiteral("EVER");
    // Confirmation takes two polls, so at 50 milliseconds the wait lasts a fraction of a second
    // instead of several.
    strategy.pollingConfig.intensivePollingInterval = 50ms; // every interval is a setting
    await(transports.updateTransport(strategy));

    Store storage;
    TonWalletTransactionStoreOf<Store> store(storage);
    NtpTime ntp;
    TonWalletRepositoryImpl repository(core, transports, store, {}, ntp);

    const QByteArray seed(32, char(0x51));
    TonWalletAsset asset;
    asset.publicKey = PublicKey(QString::fromLatin1(crypto::Ed25519::publicKey(seed).toHex()));
    asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    asset.address = core.computeTonWalletAddress(asset.publicKey, asset.contract, 0);
    const StdAddress std = *StdAddress::parseRaw(asset.address.toRaw().toStdString());
    // Set before the subscription, which reads the account's state from the network.
    network.setBalance(std, BigInt::fromDecimal("7000000000"));

    await(repository.updateSubscriptions({{asset, false}}));
    const auto wallet = repository.walletsMap().at(asset.address).wallet;
    ASSERT_TRUE(wallet) << repository.walletsMap().at(asset.address).errorText.toStdString();
    EXPECT_EQ(wallet->contractState().balance, BigInt::fromDecimal("7000000000"));
    // Shows that the balance was really requested from the served network and did not come from
    // anywhere nearer.
    EXPECT_GT(network.requests("getContractState"), 0);

    const Address to(QStringLiteral("0:") + QString(64, QLatin1Char('d')));
    UnsignedMessage message = await(repository.prepareTransfer(
        asset.address, {TonWalletTransferParams{{}, to, BigInt(2000000000), false, {}, {}}}, asset.publicKey));
    // The signature covers the raw bytes of the hash, so the hex is decoded first.
    const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(message.hash()));
    const SignedMessage signedMessage = message.sign(crypto::Ed25519::sign(seed, hash).toBase64().toStdString());
    // Here the first send has finished before the second begins, so the repeat must be recognised
    // from what the first left behind. Both return the same pending transaction, and only one
    // sendMessage request reaches the network.
    const PendingTransaction pending =
        await(repository.sendUnawaited(asset.address, BigInt(2000000000), to, signedMessage));
    const PendingTransaction repeated =
        await(repository.sendUnawaited(asset.address, BigInt(2000000000), to, signedMessage));
    EXPECT_EQ(pending, repeated);
    EXPECT_EQ(network.requests("sendMessage"), 1);

    // The longer limit is for real polling over HTTP.
    const Transaction delivered = await(repository.waitSending(asset.address, pending), 20s);
    EXPECT_EQ(delivered.inMessage.hash.toStdString(), signedMessage.hash);
    EXPECT_EQ(network.confirmations(), 1);
    // 7000000000 less the 2000000000 sent is 5000000000, and the fees must bring the balance
    // strictly below that.
    EXPECT_LT(*network.balanceOf(std), BigInt::fromDecimal("5000000000"));
}

} // namespace
} // namespace quelt::kestrom
