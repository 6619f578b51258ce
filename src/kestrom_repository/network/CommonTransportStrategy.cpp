/*
 * Binds one connection's record to its network's settings and answers questions about that network
 * from the pair. fromData builds the object and copies its polling, ticker, decimals and token
 * standard into a TransportStrategy, which also carries the object itself as its network. Token
 * subscriptions made through that strategy come back here and go on to a subscriber that is
 * created on first demand and then reused.
 */
#include "CommonTransportStrategy.h"

namespace quelt::kestrom {

namespace Member = walletcore::WalletTypeMember;

// m_polling reads m_settings, not the moved-from parameter, so m_settings must stay declared
// before m_polling in the class.
CommonTransportStrategy::CommonTransportStrategy(ConnectionData connection, ConnectionTransportData settings,
                                                 TokenSubscriberFactory subscribers)
    : m_connection(std::move(connection))
    , m_settings(std::move(settings))
    , m_polling(m_settings.pollingConfig.value_or(PollingConfig{}))
    , m_subscribers(std::move(subscribers))
{
}

TransportStrategy CommonTransportStrategy::fromData(const ConnectionData &connection,
                                                    std::shared_ptr<walletcore::transport::Transport> transport,
                                                    const ConnectionTransportData &settings,
                                                    TokenSubscriberFactory subscribers)
{
    auto network = std::make_shared<const CommonTransportStrategy>(connection, settings, std::move(subscribers));
    TransportStrategy strategy;
    strategy.transport = std::move(transport);
    strategy.pollingConfig = network->pollingConfig();
    strategy.nativeTokenTicker = network->nativeTokenTicker();
    strategy.nativeTokenDecimals = network->nativeTokenDecimals();
    strategy.tokenType = network->genericTokenType();
    // The closure holds its own shared pointer, so a copy of this function keeps the network
    // object alive after the strategy is gone.
    strategy.subscribeToken = [network](walletcore::Address owner, walletcore::Address root,
                                        std::shared_ptr<CoreTransport> core) {
        return network->subscribeToken(std::move(owner), std::move(root), std::move(core));
    };
    // Moved last, because the getters above and the closure's copy still need the pointer.
    strategy.network = std::move(network);
    return strategy;
}

QString CommonTransportStrategy::nativeTokenTicker() const
{
    return m_settings.nativeTokenTickerOption.resolve(m_connection.common().nativeTokenTicker);
}

int CommonTransportStrategy::nativeTokenDecimals() const
{
    // A decimals setting wins even when it is 0; the connection's own number counts when the
    // setting is absent.
    return m_settings.defaultNativeCurrencyDecimal.value_or(m_connection.common().nativeTokenDecimals);
}

QString CommonTransportStrategy::defaultAccountName(const walletcore::WalletType &walletType) const
{
    const WalletDefaultAccountNames &names = m_settings.walletDefaultAccountNames;
    switch (walletType.index()) {
    case Member::multisig: return names.multisig.value(walletType.get<Member::multisig>());
    case Member::walletV3: return names.walletV3;
    case Member::highloadWalletV2: return names.highloadWalletV2;
    case Member::everWallet: return names.everWallet;
    case Member::walletV3R1: return names.walletV3R1;
    case Member::walletV3R2: return names.walletV3R2;
    case Member::walletV4R1: return names.walletV4R1;
    case Member::walletV4R2: return names.walletV4R2;
    case Member::walletV5R1: return names.walletV5R1;
    }
    // A wallet kind without a case above gets an empty name.
    return {};
}

std::shared_ptr<GenericTokenSubscriber> CommonTransportStrategy::subscriber() const
{
    // A null result from the factory is not remembered as final: this call throws and the next one
    // asks the factory again.
    if (!m_subscriber) {
        if (!m_subscribers)
            throw NoTokenSubscriberError("no token wallets can be subscribed on this network");
        m_subscriber = m_subscribers(m_settings.genericTokenType);
        if (!m_subscriber)
            throw NoTokenSubscriberError("no token wallets of this standard can be subscribed");
    }
    return m_subscriber;
}

QCoro::Task<std::shared_ptr<GenericTokenWallet>>
CommonTransportStrategy::subscribeToken(walletcore::Address owner, walletcore::Address rootTokenContract,
                                        std::shared_ptr<CoreTransport> transport) const
{
    // Not a coroutine itself, so a missing subscriber throws at the call, before there is a task
    // to await.
    return subscriber()->subscribeToken(std::move(owner), std::move(rootTokenContract), std::move(transport));
}

} // namespace quelt::kestrom
