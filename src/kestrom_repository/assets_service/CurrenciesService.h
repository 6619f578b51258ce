#pragma once

// The USD prices of the tokens the current key's accounts hold on the
// current network, and of the network's native coin: polled every 60
// seconds while the application is in front, kept per network group in the
// general store, and fetched one at a time on demand (the service fee).
// Prices are keyed by the token's root address (the native coin by the
// network's native token address); a ticker never names a price.
//
// Everything runs on the user-interface thread.

#include "WalletAssetsSources.h"

#include <RefreshPollingQueue.h>
#include <TokenRecords.h> // the stored token records (this library's directory order)
#include <TransportStrategy.h>
#include <current/AccountProvider.h>
#include <lifecycle/AppLifecycle.h>

#include <Clock.h>
#include <FixedDecimal.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt::kestrom {

class GeneralStorageService;
class WalletHttpClient;

// One price API. Every call fails (WalletCoreError for the request,
// RecordFormatError for the answer) on a transport, status or decoding
// error.
class ICurrenciesFetchStrategy {
public:
    virtual ~ICurrenciesFetchStrategy() = default;

    virtual QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString baseUrl, QList<walletcore::Address> roots,
                                                               walletcore::Address nativeTokenAddress,
                                                               QString networkGroup, QString networkType) = 0;
    virtual QCoro::Task<CustomCurrency> fetchCurrency(walletcore::Address root, QString baseUrl,
                                                      QString networkGroup, QString networkType) = 0;
};

// The price API of every group but "ton": POST of the roots (raw form) and
// the native token address last, "limit" the count of roots + 1.
class DefaultCurrenciesFetchStrategy final : public ICurrenciesFetchStrategy {
public:
    explicit DefaultCurrenciesFetchStrategy(WalletHttpClient &http) : m_http(http) {}
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString baseUrl, QList<walletcore::Address> roots,
                                                       walletcore::Address nativeTokenAddress, QString networkGroup,
                                                       QString networkType) override;
    QCoro::Task<CustomCurrency> fetchCurrency(walletcore::Address root, QString baseUrl, QString networkGroup,
                                              QString networkType) override;

private:
    WalletHttpClient &m_http;
};

// The "ton" group's rates API: GET "/rates" of the roots and "TON" last;
// the "TON" rate is stored under the native token address.
class TonCurrenciesFetchStrategy final : public ICurrenciesFetchStrategy {
public:
    explicit TonCurrenciesFetchStrategy(WalletHttpClient &http) : m_http(http) {}
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString baseUrl, QList<walletcore::Address> roots,
                                                       walletcore::Address nativeTokenAddress, QString networkGroup,
                                                       QString networkType) override;
    QCoro::Task<CustomCurrency> fetchCurrency(walletcore::Address root, QString baseUrl, QString networkGroup,
                                              QString networkType) override;

private:
    WalletHttpClient &m_http;
};

// A price text as the price APIs give it: digits with an optional point,
// "," allowed between digits as a group separator; the scale is the count
// of digits after the point. Negative, empty or other text gives none.
std::optional<FixedDecimal> parsePrice(QStringView text);

class CurrenciesService;

// What the polling queue runs: one refresh of the prices.
class CurrencyRefresher final : public IRefreshing {
public:
    explicit CurrencyRefresher(CurrenciesService &service) : m_service(&service) {}
    QCoro::Task<void> refresh() override;
    QString refreshDescription() const override { return QStringLiteral("CurrencyRefresher"); }

private:
    QPointer<CurrenciesService> m_service;
};

class CurrenciesService : public QObject, public IPricePolling {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollingInterval{60000};

    struct Dependencies {
        Subject<SharedStrategy> &transports; // the hub's current transport
        IWalletAccounts &accounts;
        GeneralStorageService &store;
        AppLifecycleService &lifecycle;
        ICurrenciesFetchStrategy &defaultStrategy;
        ICurrenciesFetchStrategy &tonStrategy;
        Clock &clock;
    };

    explicit CurrenciesService(Dependencies dependencies, QObject *parent = nullptr);
    ~CurrenciesService() override;

    // Follows later transports and account lists (each restarts polling
    // with a refresh at once) and the application's lifecycle (polling
    // only while resumed, the first refresh one interval after a resume,
    // or at once when a restart was put off in the background), then
    // starts polling. Once.
    void init();

    void startPolling(bool refreshImmediately = true);
    // Stops the queue, keeping it.
    void stopPolling() override;
    bool isPolling() const;

    // The stored prices of the group, in stored order; empty when none.
    QList<CustomCurrency> currencies(const QString &networkGroup) const;
    // The price of one whole token (or of the native coin, under the
    // network's native token address) on the group; none when there is no
    // price or its text does not read.
    std::optional<FixedDecimal> priceOf(const QString &networkGroup, const walletcore::Address &address) const;
    // The group's prices now and after every save; lives as long as the
    // caller holds it.
    std::shared_ptr<ValueStream<QList<CustomCurrency>>> currenciesStream(QString networkGroup);

    // The fresh price of one token, saved under its group; none on a
    // failure or when the network names no price API.
    QCoro::Task<std::optional<CustomCurrency>> fetchCurrencyForContract(SharedStrategy transport,
                                                                        walletcore::Address root);

    // The strategy of the current transport's group.
    ICurrenciesFetchStrategy &fetchStrategy() const;
    ICurrenciesFetchStrategy &fetchStrategyFor(const QString &networkGroup) const;

    // One refresh of the prices of the current accounts' tokens (what the
    // polling queue runs). Throws what the strategy throws.
    QCoro::Task<void> refresh();

signals:
    // The stored prices changed (a save, or their clearing).
    void currenciesChanged();

private:
    void onLifecycle(const std::optional<AppLifecycleState> &state);
    void discardQueue();

    Dependencies m_deps;
    std::unique_ptr<CurrencyRefresher> m_refresher;
    std::unique_ptr<RefreshPollingQueue> m_queue;
    int m_transportListener = 0;
    bool m_started = false;
    // A refresh asked for while in the background, made on the next resume.
    bool m_refreshOwed = false;
};

} // namespace quelt::kestrom
