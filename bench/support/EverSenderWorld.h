#pragma once

// The program's own core against the network in memory, on a JRPC
// transport, with an EverWallet sender that holds 500 coins but has no code
// yet, subscribed: what the benchmarks of sending build on.

#include "LoopbackNetwork.h"
#include "WalletBench.h"

#include <KestromCore.h>
#include <TokenWalletRepositoryImpl.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <network/CommonTransportStrategy.h>
#include <storage/TransactionStores.h>

#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/EverWallet.h>
#include <keystore/SeedList.h>

#include <algorithm>

namespace quelt::bench {

// Token transactions found while sending go nowhere.
class NoTokenTransactions final : public kestrom::ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, walletcore::Address, walletcore::Address,
                                           std::vector<kestrom::FoundTokenTransaction>) override
    {
        co_return;
    }
};

struct EverSenderWorld {
    static constexpr std::int64_t kNow = 1765000137;
    using Store = kestrom::TonWalletStorageService<kestrom::FoundTonTransaction>;

    // The sender's key comes from a seed of 32 bytes `seedByte`.
    explicit EverSenderWorld(char seedByte)
    {
        using namespace kestrom;
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(runUntilDone(
            walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), QStringLiteral("mainnet"),
                                                              QStringLiteral("Main"), settings),
                messageClock),
            clock));
        const ConnectionData connection = ConnectionData::jrpcCustom(
            ntp, QStringLiteral("Main"), QStringLiteral("mainnet"), settings.endpoint, {}, {}, QStringLiteral("EVER"));
        TransportStrategy strategy = CommonTransportStrategy::fromData(
            connection, transport, ConnectionTransportData::custom(QStringLiteral("Main"), QStringLiteral("everscale")),
            {});
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        runUntilDone(transports.updateTransport(strategy), clock);

        const QByteArray publicKey = crypto::Ed25519::publicKey(QByteArray(32, seedByte));
        walletcore::abi::PublicKeyBytes bytes{};
        std::copy(publicKey.begin(), publicKey.end(), bytes.begin());
        const auto address = walletcore::abi::EverWallet::address(bytes);
        network.setBalance(address, walletcore::BigInt::fromDecimal("500000000000"));
        account.account.tonWallet.address = walletcore::Address(QString::fromStdString(address.toRaw()));
        account.account.tonWallet.publicKey = walletcore::PublicKey(QString::fromLatin1(publicKey.toHex()));
        account.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        account.publicKey = account.account.tonWallet.publicKey;
        runUntilDone(tonWallets.updateSubscriptions({{account.account.tonWallet, false}}), clock);
    }

    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    kestrom::KestromCore core{messageClock};
    test::LoopbackNetwork network{clock};
    kestrom::NtpTime ntp{clock};
    kestrom::TransportRepositoryImpl transports{core, kestrom::TransportRepositoryImpl::bindingTo(core),
                                                &CurrencyRegistry::registerNativeCoin};
    Store storage;
    kestrom::TonWalletTransactionStoreOf<Store> store{storage};
    kestrom::TonWalletRepositoryImpl tonWallets{core, transports, store, {}, ntp, clock};
    NoTokenTransactions tokenStore;
    kestrom::TokenWalletRepositoryImpl tokenWallets{transports, {}, tokenStore, clock};
    walletcore::keystore::KeyAccount account;
};

} // namespace quelt::bench
