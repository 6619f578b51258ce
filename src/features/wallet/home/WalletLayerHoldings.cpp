/*
 * Joins the wallet layer's account, token list, balance and dollar-value sources into one holdings
 * snapshot, and lets tokens be switched on or off for an owner. A change of account replaces the
 * followed streams and rebuilds the snapshot, while a change of balance or dollar value only
 * recomputes it and notifies if it differs. Registration creates both objects, puts them in the
 * container as singletons and keeps the NFT provider on the shown account.
 */
#include "WalletLayerHoldings.h"

#include "DiContainer.h"

#include <AccountRepositoryImpl.h>
#include <ConnectionRecords.h>
#include <KestromRepository.h>
#include <TransportRepositoryImpl.h>
#include <assets_service/AssetsService.h>
#include <assets_service/BalanceService.h>
#include <assets_service/CurrencyConvertService.h>
#include <assets_service/WalletAssetsSources.h>
#include <current/AccountProvider.h>
#include <network/CommonTransportStrategy.h>
#include <nft/NftProvider.h>
#include <startup/KestromHelper.h>

#include <Money.h>

namespace quelt {

namespace {

using kestrom::TokenContractAsset;
using walletcore::Address;

// The main wallet's address of the account the wallet shows. The provider's
// own address is left unset when the account was already the active one, so
// the account is asked first.
std::optional<Address> shownAddress(const kestrom::AccountProvider &accounts)
{
    if (const auto &account = accounts.currentAccount())
        return account->address();
    return accounts.currentAccountAddress();
}

// Follows the current account: its enabled tokens, the balances of its
// subscribed wallets and the dollar values of both. Token rows wait
// silently (no balance) until their wallet is subscribed.
class LayerHoldings final : public IEverHoldingsSource {
public:
    // The balances are built from m_helper, not from the parameter, which has already been moved
    // from. This relies on m_helper being declared before m_balances, since members are
    // initialised in declaration order.
    LayerHoldings(std::shared_ptr<kestrom::KestromHelper> helper, std::shared_ptr<kestrom::AccountProvider> accounts)
        : m_helper(std::move(helper)), m_accounts(std::move(accounts)),
          m_balances(std::make_unique<kestrom::HubWalletBalances>(m_helper->kestromShared()->tonWallets(),
                                                                  m_helper->kestromShared()->tokenWallets()))
    {
        connect(m_accounts.get(), &kestrom::AccountProvider::changed, this, &LayerHoldings::followAccount);
        connect(m_balances.get(), &kestrom::IWalletBalances::nativeChanged, this, &LayerHoldings::amounts);
        connect(m_balances.get(), &kestrom::IWalletBalances::tokensChanged, this, &LayerHoldings::amounts);
        // The signals report only later changes, so the account that is already current is picked
        // up here.
        followAccount();
    }

    bool isVenom() const override
    {
        const auto &transports = m_helper->kestromShared()->transports();
        // Without a transport, a strategy or a network the answer is false, the same as for a
        // network that is not Venom.
        if (!transports.hasTransport())
            return false;
        const auto &strategy = transports.currentTransport();
        return strategy && strategy->network && kestrom::isVenom(strategy->network->networkType());
    }

    std::optional<EverHoldings> holdings() const override { return m_holdings; }

private:
    void followAccount()
    {
        const std::optional<Address> address = shownAddress(*m_accounts);
        // The provider may signal a change that leaves the address alone; returning here keeps the
        // existing subscriptions. Two absent addresses also compare equal, so starting without an
        // account leaves the holdings unset and signals nothing.
        if (address == m_owner)
            return;
        m_owner = address;
        // The previous account's streams are dropped before the new ones are fetched, so current()
        // cannot pair the new owner with the old account's tokens or dollar values.
        m_contracts.reset();
        m_nativeFiat.reset();
        m_tokenFiat.clear();
        if (m_owner) {
            m_contracts = m_helper->assetsService().contractsForAccount(*m_owner);
            m_contracts->subscribe(this, [this](const auto &) { rebuild(); });
            m_nativeFiat = m_helper->balanceService().tonWalletBalanceStream(*m_owner);
            m_nativeFiat->subscribe(this, [this](const auto &) { amounts(); });
        }
        // Runs without an owner too: the snapshot then becomes nullopt and listeners hear that the
        // account has gone.
        rebuild();
    }

    void rebuild()
    {
        // The dollar streams are rebuilt together with the token list, one per token in the same
        // order, because current() pairs them by index. Token 2 of the list reads
        // m_tokenFiat.at(2).
        m_tokenFiat.clear();
        if (m_owner && m_contracts && m_contracts->value()) {
            for (const TokenContractAsset &token : *m_contracts->value()) {
                auto stream = m_helper->balanceService().tokenWalletBalanceStream(*m_owner, token.address);
                stream->subscribe(this, [this](const auto &) { amounts(); });
                m_tokenFiat.push_back(std::move(stream));
            }
        }
        m_holdings = current();
        // Sent without comparing, unlike in amounts(), so a new account or token list is announced
        // even when the snapshot comes out equal.
        emit changed();
    }

    void amounts()
    {
        auto next = current();
        // Several streams and both balance signals end here; comparing whole snapshots silences
        // those that alter nothing visible.
        if (next == m_holdings)
            return;
        m_holdings = std::move(next);
        emit amountsChanged();
    }

    // Empty text stands for a value that is not known yet. The callers then leave the row's
    // fiatText unset instead of storing an empty string.
    QString fiatText(const std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> &stream) const
    {
        if (!stream || !stream->value())
            return {};
        return m_helper->currencyConvertService().convert(*stream->value()).format();
    }

    std::optional<EverHoldings> current() const
    {
        // Until the token list has arrived there is no snapshot at all, so readers never take a
        // missing list for an account without tokens. An empty list that did arrive gives the coin
        // alone.
        if (!m_owner || !m_contracts || !m_contracts->value())
            return std::nullopt;
        EverHoldings out;
        out.address = m_owner->address();
        const auto &transports = m_helper->kestromShared()->transports();
        // The strategy may be null here. The coin then has an empty name and symbol, 9 decimals
        // and the default icon, and the snapshot is still produced.
        const kestrom::SharedStrategy strategy = transports.hasTransport() ? transports.currentTransport() : nullptr;
        EverHolding &coin = out.native;
        coin.name = coin.symbol = strategy ? strategy->nativeTokenTicker : QString();
        coin.decimals = strategy ? strategy->nativeTokenDecimals : 9;
        coin.icon = strategy && strategy->network ? strategy->network->icons().nativeToken : std::nullopt;
        if (!coin.icon)
            coin.icon = QStringLiteral("assets/native_token_default.svg");
        const auto native = m_balances->nativeBalance(*m_owner);
        // Both balance fields are set together or not at all, so an unset balanceText means the
        // balance is unknown, not zero.
        if (native.balance) {
            coin.balanceMinor = QString::fromStdString(native.balance->str());
            coin.balanceText = Money::ofRegistered(*native.balance, coin.symbol).format();
        }
        if (const QString fiat = fiatText(m_nativeFiat); !fiat.isEmpty())
            coin.fiatText = fiat;
        const QList<TokenContractAsset> &tokens = *m_contracts->value();
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const TokenContractAsset &token = tokens.at(i);
            EverHolding row;
            row.contract = token;
            row.name = token.name;
            row.symbol = token.symbol;
            row.decimals = token.decimals;
            row.icon = token.logoURI;
            const auto balance = m_balances->tokenBalance(*m_owner, token.address);
            if (balance.money) {
                row.balanceMinor = QString::fromStdString(balance.money->minorUnits().str());
                row.balanceText = balance.money->format();
            }
            // The streams can be fewer than the tokens while rebuild() is still adding them; a row
            // without its stream simply gets no dollar text.
            if (i < static_cast<qsizetype>(m_tokenFiat.size())) {
                if (const QString fiat = fiatText(m_tokenFiat.at(i)); !fiat.isEmpty())
                    row.fiatText = fiat;
            }
            out.tokens.append(std::move(row));
        }
        return out;
    }

    std::shared_ptr<kestrom::KestromHelper> m_helper;
    std::shared_ptr<kestrom::AccountProvider> m_accounts;
    std::unique_ptr<kestrom::HubWalletBalances> m_balances;
    std::optional<Address> m_owner;
    std::shared_ptr<ValueStream<std::optional<QList<TokenContractAsset>>>> m_contracts;
    std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> m_nativeFiat;
    std::vector<std::shared_ptr<ValueStream<std::optional<FixedDecimal>>>> m_tokenFiat;
    std::optional<EverHoldings> m_holdings;
};

// Offers the tokens one owner can switch on and those already enabled, read from the stream that
// follow() selected. The switches themselves take their owner as an argument and do not depend on
// follow().
class LayerTokenSwitches final : public IEverTokenSwitches {
public:
    explicit LayerTokenSwitches(std::shared_ptr<kestrom::KestromHelper> helper) : m_helper(std::move(helper)) {}

    std::optional<EverTokenChoices> choices() const override
    {
        if (!m_stream || !m_stream->value())
            return std::nullopt;
        return EverTokenChoices{m_stream->value()->available, m_stream->value()->enabled};
    }

    void follow(const QString &owner) override
    {
        // Following the same owner again keeps the subscription. The test of m_stream lets the
        // first call through whatever the owner is.
        if (m_stream && m_owner == owner)
            return;
        m_owner = owner;
        m_stream = m_helper->assetsService().allAvailableContractsForAccount(Address(owner));
        m_stream->subscribe(this, [this](const auto &) { emit choicesChanged(); });
        // Announced at once, because choices() now reads the new owner's stream and anything shown
        // for the previous owner is out of date, even if the new value is still to come.
        emit choicesChanged();
    }

    // The strings are taken by value so that they live in the coroutine across the await. Nothing
    // is signalled here: choicesChanged comes from follow() and the stream it subscribed to.
    QCoro::Task<> switchOn(QString owner, QString root) override
    {
        auto hub = m_helper->kestromShared();
        co_await hub->accounts().addTokenWallet(Address(owner), Address(root));
    }

    QCoro::Task<> switchOff(QString owner, QString root) override
    {
        auto hub = m_helper->kestromShared();
        co_await hub->accounts().removeTokenWallet(Address(owner), Address(root));
    }

private:
    std::shared_ptr<kestrom::KestromHelper> m_helper;
    QString m_owner;
    std::shared_ptr<ValueStream<std::optional<kestrom::AvailableContracts>>> m_stream;
};

} // namespace

void registerWalletHome(DiContainer &container, std::shared_ptr<kestrom::KestromHelper> helper,
                        std::shared_ptr<kestrom::AccountProvider> accounts, std::shared_ptr<kestrom::NftProvider> nfts)
{
    // Deleting through deleteLater postpones destruction to the event loop, so dropping the last
    // reference inside one of the object's own signals does not destroy it in the middle of the
    // emission.
    auto holdings = std::shared_ptr<IEverHoldingsSource>(new LayerHoldings(helper, accounts),
                                                         [](IEverHoldingsSource *p) { p->deleteLater(); });
    auto switches = std::shared_ptr<IEverTokenSwitches>(new LayerTokenSwitches(helper),
                                                        [](IEverTokenSwitches *p) { p->deleteLater(); });
    container.registerSingleton<IEverHoldingsSource>(holdings);
    container.registerSingleton<IEverTokenSwitches>(switches);
    if (nfts && accounts) {
        // The NFT tab shows the current account's collections.
        std::weak_ptr<kestrom::AccountProvider> weakAccounts = accounts;
        std::weak_ptr<kestrom::NftProvider> weakNfts = nfts;
        // The connection belongs to the account provider, so a strong capture of that provider
        // would keep it alive through its own connection. Using the NFT provider as context ends
        // the connection when it is destroyed.
        QObject::connect(accounts.get(), &kestrom::AccountProvider::changed, nfts.get(), [weakAccounts, weakNfts] {
            const auto a = weakAccounts.lock();
            const auto n = weakNfts.lock();
            // An unchanged account is not set again.
            if (a && n && n->account() != shownAddress(*a))
                n->setAccount(shownAddress(*a));
        });
        // Sets the account that is current now; the connection above covers only later changes.
        nfts->setAccount(shownAddress(*accounts));
    }
}

} // namespace quelt
