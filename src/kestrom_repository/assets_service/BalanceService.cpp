/*
 * Values balances by multiplying the amount the wallet layer reports by the price text kept for
 * the token's address. A change of network or prices discards the shared price index and then
 * raises one signal; every open stream answers it by evaluating itself again, and the first
 * evaluation that needs a price rebuilds the index. Wallet signals trigger the same evaluation
 * without touching the index. An evaluation that yields none leaves the stream's last value
 * standing, while zero is a real value and replaces it.
 */
#include "BalanceService.h"

#include "CurrenciesService.h"
#include "CurrencyConvertService.h"

#include <BalanceStorageService.h>
#include <CommonTransportStrategy.h>

#include <QLoggingCategory>

#include <unordered_map>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcBalances, "quelt.wallet.balances")

using walletcore::Address;

// The group's prices by address, the first record of each address, read
// once per change of the prices or the network and shared by every stream.
struct BalanceService::PriceIndex {
    QString group;
    // none: the price text does not read.
    std::unordered_map<Address, std::optional<FixedDecimal>> prices;
};

BalanceService::BalanceService(Subject<SharedStrategy> &transports, IWalletBalances &wallets,
                               CurrenciesService &currencies, BalanceStorageService &balances, QObject *parent)
    : QObject(parent), m_transports(transports), m_wallets(wallets), m_currencies(currencies), m_balances(balances)
{
    // The new transport is stored and the old index dropped before the signal, because the streams
    // evaluate inside it and would otherwise multiply by the previous network's prices.
    m_transportListener = m_transports.listen([this](const SharedStrategy &strategy) {
        m_transport = strategy;
        m_index.reset();
        emit inputsChanged();
    });
    connect(&m_currencies, &CurrenciesService::currenciesChanged, this, [this] {
        m_index.reset();
        emit inputsChanged();
    });
}

// The listener captures this object, so it must be taken off the subject before the members go.
BalanceService::~BalanceService() { m_transports.unlisten(m_transportListener); }

// Builds the index on first use and keeps one group at a time. The returned reference holds only
// until the index is reset or another group is asked for, so callers use it at once and don't keep
// it.
const BalanceService::PriceIndex &BalanceService::prices(const QString &group) const
{
    if (m_index && m_index->group == group)
        return *m_index;
    auto index = std::make_unique<PriceIndex>();
    index->group = group;
    const QList<CustomCurrency> list = m_currencies.currencies(group);
    index->prices.reserve(list.size());
    for (const CustomCurrency &currency : list)
        index->prices.try_emplace(currency.address, parsePrice(currency.price));
    m_index = std::move(index);
    return *m_index;
}

// Looks up the last stored fiat value by group, then by the wallet's raw address, then by token
// root. None at any of these steps means nothing is stored, and the caller decides whether that
// becomes zero.
std::optional<FixedDecimal> BalanceService::cached(const QString &group, const Address &wallet, const Address &root,
                                                   bool isNative) const
{
    if (!wallet.isValid())
        return std::nullopt;
    const auto &all = m_balances.balancesStream().value();
    const auto groupBalances = all.constFind(group);
    if (groupBalances == all.constEnd())
        return std::nullopt;
    const auto list = groupBalances->constFind(wallet.toRaw());
    if (list == groupBalances->constEnd())
        return std::nullopt;
    const auto model = tokenBalance(*list, root, isNative);
    if (!model)
        return std::nullopt;
    return model->fiatBalance.toDecimal();
}

namespace {

FixedDecimal zero() { return FixedDecimal(0, 0); }

} // namespace

std::optional<FixedDecimal> BalanceService::evaluateNative(const Address &address) const
{
    if (!m_transport || !m_transport->network)
        return std::nullopt;
    const AppTransportStrategy &network = *m_transport->network;
    const QString group = network.networkGroup();
    const Address &native = network.nativeTokenAddress();
    const IWalletBalances::NativeBalance balance = m_wallets.nativeBalance(address);
    // Before the subscription there is no live amount, so the stored value stands in, or zero if
    // nothing was stored.
    if (!balance.subscribed)
        return cached(group, address, native, true).value_or(zero());
    if (!balance.balance)
        return std::nullopt; // subscribed, no state yet: the last value stays
    const PriceIndex &index = prices(group);
    const auto price = index.prices.find(native);
    // A missing price and an unreadable one differ: without a record the stored value is still
    // shown, but a text that does not parse is logged and gives zero.
    if (price == index.prices.end())
        return cached(group, address, native, true).value_or(zero());
    if (!price->second) {
        qCCritical(lcBalances) << "tonWalletBalanceStream" << "the price does not read";
        return zero();
    }
    // The balance is an integer in the coin's smallest unit, and the decimals place its point:
    // 1500000000 with 9 decimals is 1.5, which at a price of 2.35 gives 3.525.
    return exactProduct(FixedDecimal(*balance.balance, network.nativeTokenDecimals()), *price->second);
}

std::optional<FixedDecimal> BalanceService::evaluateToken(const Address &owner, const Address &root) const
{
    if (!m_transport || !m_transport->network)
        return std::nullopt;
    const QString group = m_transport->network->networkGroup();
    const IWalletBalances::TokenBalance balance = m_wallets.tokenBalance(owner, root);
    // Unlike the native wallet, an unsubscribed token without a stored value gives none rather
    // than zero, so the stream stays as it was.
    if (!balance.subscribed)
        return cached(group, owner, root, false);
    const PriceIndex &index = prices(group);
    const auto price = index.prices.find(root);
    if (!balance.money || price == index.prices.end())
        return cached(group, owner, root, false).value_or(zero());
    if (!price->second) {
        qCCritical(lcBalances) << "tokenWalletBalanceStream" << "the price does not read";
        return zero();
    }
    return exactProduct(balance.money->toDecimal(), *price->second);
}

namespace {

// Runs one evaluation and publishes its result. Exceptions end here, since this runs inside Qt
// slots, through which they must not pass; the stream then shows zero.
template <typename Evaluate>
void reevaluate(ValueStream<std::optional<FixedDecimal>> *stream, Evaluate evaluate)
{
    try {
        if (auto value = evaluate())
            stream->add(std::move(value));
    } catch (const std::exception &error) {
        qCCritical(lcBalances) << "balance stream" << error.what();
        stream->add(FixedDecimal(0, 0));
    }
}

} // namespace

std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> BalanceService::tonWalletBalanceStream(Address address)
{
    auto stream = std::make_shared<ValueStream<std::optional<FixedDecimal>>>(std::nullopt);
    auto *target = stream.get();
    // The closure holds the stream as a plain pointer, because a shared one would keep the stream
    // alive through its own connection. The service is guarded separately, as the wallets object
    // may still signal after it is gone.
    auto update = [self = QPointer<BalanceService>(this), target, address] {
        if (self)
            reevaluate(target, [&] { return self->evaluateNative(address); });
    };
    // The stream is the context object of both connections, so they end when the caller drops it
    // and the plain pointer is not used afterwards.
    connect(this, &BalanceService::inputsChanged, target, update);
    connect(&m_wallets, &IWalletBalances::nativeChanged, target, update);
    update();
    return stream;
}

std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> BalanceService::tokenWalletBalanceStream(Address owner,
                                                                                                   Address root)
{
    auto stream = std::make_shared<ValueStream<std::optional<FixedDecimal>>>(std::nullopt);
    auto *target = stream.get();
    auto update = [self = QPointer<BalanceService>(this), target, owner, root] {
        if (self)
            reevaluate(target, [&] { return self->evaluateToken(owner, root); });
    };
    connect(this, &BalanceService::inputsChanged, target, update);
    connect(&m_wallets, &IWalletBalances::tokensChanged, target, update);
    update();
    return stream;
}

} // namespace quelt::kestrom
