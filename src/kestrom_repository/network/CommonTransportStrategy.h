#pragma once

// The current network as the wallet services read it: the transport with
// its network's settings (group, ticker, manifest URL, wallet kinds,
// polling, API addresses) and the way token wallets are subscribed on it.

#include <ConnectionRecords.h>
#include <ConnectionTransportData.h>
#include <GenericTokenWallet.h>
#include <TransportStrategy.h>

#include <Address.h>
#include <ContractRecords.h>
#include <WalletType.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quelt::kestrom {

// The token-wallet subscriber could not be made: no token layer is wired.
class NoTokenSubscriberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the wallet services read of the current network.
class AppTransportStrategy {
public:
    virtual ~AppTransportStrategy() = default;

    virtual const ConnectionData &connection() const = 0;
    virtual QString networkGroup() const = 0;
    virtual QString networkName() const = 0;
    virtual QString networkType() const = 0;
    virtual QString manifestUrl() const = 0;
    virtual QString nativeTokenTicker() const = 0;
    virtual int nativeTokenDecimals() const = 0;
    virtual const walletcore::Address &nativeTokenAddress() const = 0;
    virtual const TransportIcons &icons() const = 0;
    virtual const QList<walletcore::WalletType> &availableWalletTypes() const = 0;
    virtual const walletcore::WalletType &defaultWalletType() const = 0;
    virtual QString defaultAccountName(const walletcore::WalletType &walletType) const = 0;
    virtual walletcore::GenericTokenType genericTokenType() const = 0;
    virtual const PollingConfig &pollingConfig() const = 0;
    virtual const std::optional<QString> &tokenApiBaseUrl() const = 0;
    virtual const std::optional<QString> &currencyApiBaseUrl() const = 0;
    virtual const std::optional<QString> &gaslessApiBaseUrl() const = 0;

    // Subscribes `owner`'s token wallet of the root on `transport`, the
    // transport the hub published with this strategy, through the
    // subscriber of the network's token standard (made at first use).
    virtual QCoro::Task<std::shared_ptr<GenericTokenWallet>>
    subscribeToken(walletcore::Address owner, walletcore::Address rootTokenContract,
                   std::shared_ptr<CoreTransport> transport) const = 0;
};

class CommonTransportStrategy final : public AppTransportStrategy {
public:
    // The hub's strategy for `transport` with the network's settings: the
    // settings' ticker option and native coin decimals, polling (the
    // defaults when the settings give none), and this object as its
    // network.
    static TransportStrategy fromData(const ConnectionData &connection,
                                      std::shared_ptr<walletcore::transport::Transport> transport,
                                      const ConnectionTransportData &settings, TokenSubscriberFactory subscribers);

    const ConnectionData &connection() const override { return m_connection; }
    QString networkGroup() const override { return m_connection.common().group; }
    QString networkName() const override { return m_settings.networkName; }
    QString networkType() const override { return m_settings.networkType; }
    QString manifestUrl() const override { return m_connection.common().manifestUrl; }
    QString nativeTokenTicker() const override;
    int nativeTokenDecimals() const override;
    const walletcore::Address &nativeTokenAddress() const override { return m_settings.nativeTokenAddress; }
    const TransportIcons &icons() const override { return m_settings.icons; }
    const QList<walletcore::WalletType> &availableWalletTypes() const override
    {
        return m_settings.availableWalletTypes;
    }
    const walletcore::WalletType &defaultWalletType() const override { return m_settings.defaultWalletType; }
    QString defaultAccountName(const walletcore::WalletType &walletType) const override;
    walletcore::GenericTokenType genericTokenType() const override { return m_settings.genericTokenType; }
    const PollingConfig &pollingConfig() const override { return m_polling; }
    const std::optional<QString> &tokenApiBaseUrl() const override { return m_settings.tokenApiBaseUrl; }
    const std::optional<QString> &currencyApiBaseUrl() const override { return m_settings.currencyApiBaseUrl; }
    const std::optional<QString> &gaslessApiBaseUrl() const override { return m_settings.gaslessApiBaseUrl; }
    const ConnectionTransportData &settings() const { return m_settings; }

    QCoro::Task<std::shared_ptr<GenericTokenWallet>>
    subscribeToken(walletcore::Address owner, walletcore::Address rootTokenContract,
                   std::shared_ptr<CoreTransport> transport) const override;

    CommonTransportStrategy(ConnectionData connection, ConnectionTransportData settings,
                            TokenSubscriberFactory subscribers);

private:
    std::shared_ptr<GenericTokenSubscriber> subscriber() const;

    ConnectionData m_connection;
    ConnectionTransportData m_settings;
    PollingConfig m_polling;
    TokenSubscriberFactory m_subscribers;
    // Made at first use and kept for the strategy's life.
    mutable std::shared_ptr<GenericTokenSubscriber> m_subscriber;
};

} // namespace quelt::kestrom
