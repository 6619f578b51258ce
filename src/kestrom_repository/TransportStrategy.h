#pragma once

#include <Address.h>
#include <ContractRecords.h>
#include <Subscription.h>
#include <transport/Transport.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt::kestrom {

class AppTransportStrategy;
class GenericTokenWallet;

// The polling intervals of one network.
struct PollingConfig {
    // Normal polling of a native-coin wallet.
    std::chrono::milliseconds tonWalletRefreshInterval{std::chrono::seconds(10)};
    // Polling of a token wallet.
    std::chrono::milliseconds tokenWalletRefreshInterval{std::chrono::seconds(10)};
    // While a sent message is awaited.
    std::chrono::milliseconds intensivePollingInterval{std::chrono::seconds(2)};
    bool operator==(const PollingConfig &) const = default;
};

// The current network as the wallet repositories see it: its transport,
// polling intervals and native coin. The wallet services build one per
// selected connection and hand it to the transport repository, which owns
// the transport from then on and fills in `core`, the same transport as the
// wallet core knows it.
struct TransportStrategy {
    std::shared_ptr<walletcore::transport::Transport> transport;
    PollingConfig pollingConfig;
    // The native coin's ticker; also its currency code in the money library.
    QString nativeTokenTicker;
    int nativeTokenDecimals = 9;
    // The network's token standard: which token wallets its tokens use.
    walletcore::GenericTokenType tokenType = walletcore::GenericTokenType::tip3;
    // The network's settings beyond the transport (group, wallet kinds, API
    // addresses, token subscriptions); set by the connection service, none
    // where a strategy is built by hand.
    std::shared_ptr<const AppTransportStrategy> network;
    // Subscribes `owner`'s token wallet of the root through the network's
    // subscriber of its token standard; set with `network`, empty where a
    // strategy is built by hand.
    std::function<QCoro::Task<std::shared_ptr<GenericTokenWallet>>(walletcore::Address owner, walletcore::Address root,
                                                                    std::shared_ptr<CoreTransport> transport)>
        subscribeToken;

    // Set by the transport repository when the strategy is published.
    std::shared_ptr<CoreTransport> core;
};

using SharedStrategy = std::shared_ptr<const TransportStrategy>;

} // namespace quelt::kestrom
