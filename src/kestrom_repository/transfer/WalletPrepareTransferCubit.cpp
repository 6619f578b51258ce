/*
 * Gathers what a token transfer needs to know about its sender: the account, the keys that can
 * sign, and the token with a live balance. After start, the token lookup and the custodian query
 * run independently, each storing its answer and calling refreshState, which emits data only once
 * the required parts are present. The balance is followed in two stages, first through the list of
 * token wallets until the right one appears, then through that wallet's own updates.
 * followSigningKeys wraps a cubit for callers that want just the keys, and ties its life to the
 * returned handle.
 */
#include "WalletPrepareTransferCubit.h"

#include <CurrencyRegistry.h>
#include <network/CommonTransportStrategy.h>

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcPrepareTransfer, "quelt.wallet.prepare_transfer")

Money zeroOfCurrency(const QString &code, const std::optional<walletcore::Address> &root)
{
    // The root is tried first because it identifies one token, while a code can be shared by
    // several.
    const CurrencyRegistry &registry = CurrencyRegistry::instance();
    if (root)
        if (auto byRoot = registry.find(CurrencyKey::ofToken(root->toRaw())))
            return Money(0, *byRoot);
    if (auto byCode = registry.find(CurrencyKey::ofCode(code)))
        return Money(0, *byCode);
    // An unregistered token gets a stand-by currency without decimals: 1500 minor units then read
    // as 1500, since no scale is known for them.
    Currency whole;
    whole.code = code;
    whole.symbol = code;
    whole.decimalDigits = 0;
    whole.pattern = QStringLiteral("0");
    return Money(0, whole);
}

QString WalletPrepareTransferAsset::toString() const
{
    return QStringLiteral("WalletPrepareTransferAsset(") + rootTokenContract.toRaw() + QStringLiteral(", ") + currency
           + QStringLiteral(", ") + balance.formatWithSymbol() + QLatin1Char(')');
}

QString WalletPrepareTransferData::fields() const
{
    QStringList custodians;
    for (const auto &key : localCustodians)
        custodians << key.publicKey();
    QStringList assetTexts;
    for (const auto &asset : assets)
        assetTexts << asset.toString();
    return FieldList()
        .add("walletName", walletName)
        .add("account", account.address().toRaw())
        .add("selectedCustodian", selectedCustodian.publicKey())
        .add("localCustodians", QStringLiteral("[") + custodians.join(QStringLiteral(", ")) + QLatin1Char(']'))
        .add("selectedAsset", selectedAsset.toString())
        .add("assets", QStringLiteral("[") + assetTexts.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

// The token source is kept by reference and has to outlive the cubit. The state stays at loading
// until start is called.
WalletPrepareTransferCubit::WalletPrepareTransferCubit(walletcore::Address address, ITransferTokens &assets,
                                                       TransferHub hub, walletcore::Address root, QObject *parent)
    : Bloc(WalletPrepareTransferLoading{}, parent), m_address(std::move(address)), m_assets(assets),
      m_hub(std::move(hub)), m_root(std::move(root))
{
}

// Also runs after closeCubit; cancelSubscriptions clears its ids, so the second pass finds nothing
// to remove.
WalletPrepareTransferCubit::~WalletPrepareTransferCubit() { cancelSubscriptions(); }

QCoro::Task<> WalletPrepareTransferCubit::onEvent(std::variant<WalletPrepareTransferNoEvent> event)
{
    Q_UNUSED(event);
    co_return;
}

void WalletPrepareTransferCubit::start()
{
    // An address outside the user's accounts ends in the empty state with no lookup or
    // subscription begun.
    m_account = m_hub.findAccount ? m_hub.findAccount(m_address) : std::nullopt;
    if (!m_account) {
        emitState(WalletPrepareTransferEmpty{});
        return;
    }
    // The account's own key stands in until the custodians are known, so data can be shown even if
    // that query is slow or fails. The answer later replaces the list but not the selected key.
    m_localCustodians = {m_account->publicKey};
    m_selectedCustodian = m_account->publicKey;
    // Both run side by side; whichever answers later refreshes the state
    // again.
    findAsset(QPointer(this));
    askCustodians(QPointer(this));
}

QCoro::Task<> WalletPrepareTransferCubit::findAsset(QPointer<WalletPrepareTransferCubit> self)
{
    // Copied before the await, because the cubit may be deleted while it is pending and the catch
    // block still logs the root.
    const walletcore::Address root = self->m_root;
    std::optional<TransferToken> token;
    try {
        token = co_await self->m_assets.tokenContract(root);
    } catch (const std::exception &error) {
        qCCritical(lcPrepareTransfer).noquote() << "getTokenContractAsset," << root.toRaw() << error.what();
    }
    // Has to come before any further use of `self`: the guarded pointer turns null when the cubit
    // is deleted during the await.
    if (!self || self->isClosed())
        co_return;
    // A failed lookup and an unknown token end alike, in the empty state.
    if (!token) {
        self->emitState(WalletPrepareTransferEmpty{});
        co_return;
    }
    // The balance starts at zero in the token's currency, and later updates are expressed in that
    // same currency.
    WalletPrepareTransferAsset asset{token->root, false, zeroOfCurrency(token->symbol, token->root), token->symbol,
                                     token->logoUri, token->name, token->version};
    self->m_selectedAsset = asset;
    // The asset has to be in the list before followBalance is called, which looks it up by key and
    // returns without listening when it is absent.
    self->m_assetsInOrder.push_back(asset);
    self->refreshState();
    self->followBalance(asset.key());
}

QCoro::Task<> WalletPrepareTransferCubit::askCustodians(QPointer<WalletPrepareTransferCubit> self)
{
    // Kept locally so that the query's argument does not depend on the cubit staying alive.
    const walletcore::Address address = self->m_address;
    std::optional<std::vector<walletcore::PublicKey>> custodians;
    try {
        custodians = co_await self->m_hub.tonWallets.getLocalCustodiansAsync(address);
    } catch (const std::exception &error) {
        qCCritical(lcPrepareTransfer).noquote() << "getLocalCustodiansAsync" << error.what();
        // The list set in start remains in force, and no state is emitted for the failure.
        co_return;
    }
    if (!self || self->isClosed())
        co_return;
    // No answer also keeps the account's own key, whereas an empty list is taken as it is.
    if (custodians)
        self->m_localCustodians = std::move(*custodians);
    // Has no effect while the token is still being looked up; findAsset then emits data with these
    // custodians included.
    self->refreshState();
}

void WalletPrepareTransferCubit::followBalance(const std::pair<walletcore::Address, QString> &key)
{
    // One asset is followed at a time, so an earlier list or wallet listener is removed first.
    cancelSubscriptions();
    const auto found = std::find_if(m_assetsInOrder.begin(), m_assetsInOrder.end(),
                                    [&](const WalletPrepareTransferAsset &asset) { return asset.key() == key; });
    if (found == m_assetsInOrder.end())
        return;
    // The stream belongs to the hub and can outlast the cubit, hence a guarded pointer in the
    // listener.
    QPointer<WalletPrepareTransferCubit> self(this);
    m_listListener = m_hub.tokenWallets.tokenWalletsStream().listen([self, key](const SharedTokenWalletsMap &map) {
        if (self)
            self->onTokenWallets(map, key);
    });
}

void WalletPrepareTransferCubit::onTokenWallets(const SharedTokenWalletsMap &map,
                                                const std::pair<walletcore::Address, QString> &key)
{
    // Once a wallet is followed, further list updates are ignored.
    if (!map || !m_account || m_followedWallet)
        return;
    const TokenWalletState *state = nullptr;
    // Matching uses the entry's own owner and root instead of the map's key; if several entries
    // fit, the last one is taken.
    for (const auto &[pair, candidate] : *map)
        if (candidate.owner == m_account->address() && candidate.rootTokenContract == key.first)
            state = &candidate;
    if (!state)
        return;
    if (state->error || !state->errorText.isEmpty()) {
        // Held until the subscription brings a wallet: a custodian answer
        // arriving later must not cover it with data.
        m_subscribeError = state->errorText;
        emitState(WalletPrepareTransferSubscribeError{state->errorText});
        return;
    }
    // Neither an error nor a wallet means the subscription is still pending, so the list listener
    // stays in place.
    if (!state->wallet)
        return;
    // The error is cleared here because refreshState emits nothing while one is held; whether
    // there was one decides if the data state must be restored below.
    const bool recovered = std::exchange(m_subscribeError, std::nullopt).has_value();
    // The list has served its purpose: from now on the wallet itself
    // reports its balance. Unlistening inside the list's own call is safe
    // (the subject walks a copy of its listeners).
    m_hub.tokenWallets.tokenWalletsStream().unlisten(std::exchange(m_listListener, 0));
    m_followedWallet = state->wallet;
    QPointer<WalletPrepareTransferCubit> self(this);
    // The listener gets a plain pointer: a shared one stored inside the wallet's own stream would
    // keep the wallet alive through itself. m_followedWallet owns it for as long as the listener
    // is registered.
    GenericTokenWallet *wallet = m_followedWallet.get();
    m_walletListener = wallet->fieldUpdatesStream().listen([self, key, wallet](const Tick &) {
        if (!self)
            return;
        // Looked up on each update, since replaceAsset overwrites the held entry and the lambda
        // keeps only the key.
        const auto found = std::find_if(self->m_assetsInOrder.begin(), self->m_assetsInOrder.end(),
                                        [&](const WalletPrepareTransferAsset &asset) { return asset.key() == key; });
        if (found == self->m_assetsInOrder.end())
            return;
        // If the currencies differ, the minor units are kept and only the currency is swapped:
        // 1500000 units stay 1500000 and read as 1.5 when the asset's currency has 6 decimals.
        Money balance = wallet->moneyBalance();
        if (balance.currency() != found->balance.currency())
            balance = Money(balance.minorUnits(), found->balance.currency());
        self->replaceAsset(found->copyWith(std::move(balance)));
    });
    // Replaces the error state at once, without waiting for the wallet's first balance update.
    if (recovered)
        refreshState();
}

void WalletPrepareTransferCubit::replaceAsset(const WalletPrepareTransferAsset &asset)
{
    // The selected asset is a separate copy of a list entry, so both are updated before the state
    // is emitted; otherwise the sheet's selection and its list could show different balances.
    for (auto &held : m_assetsInOrder)
        if (held.key() == asset.key())
            held = asset;
    if (m_selectedAsset && m_selectedAsset->key() == asset.key())
        m_selectedAsset = asset;
    refreshState();
}

void WalletPrepareTransferCubit::cancelSubscriptions()
{
    // An id of 0 stands for "not listening". The exchange resets it, which makes repeated calls
    // harmless.
    if (m_listListener)
        m_hub.tokenWallets.tokenWalletsStream().unlisten(std::exchange(m_listListener, 0));
    // The wallet listener is removed while the wallet is still held; releasing it first would
    // leave no stream to unlisten from.
    if (m_followedWallet && m_walletListener)
        m_followedWallet->fieldUpdatesStream().unlisten(m_walletListener);
    m_walletListener = 0;
    m_followedWallet.reset();
}

void WalletPrepareTransferCubit::closeCubit()
{
    // Listeners go before the cubit closes, so a late balance update does not reach a closed one.
    cancelSubscriptions();
    close();
}

void WalletPrepareTransferCubit::refreshState()
{
    // Callers need not check what has arrived: a call that comes too early does nothing, and the
    // one that completes the set emits. A held subscription error blocks data until a wallet turns
    // up.
    if (isClosed() || !m_account || !m_selectedAsset || !m_selectedCustodian || m_subscribeError)
        return;
    // The name is left empty when there is no transport or it has no network.
    QString walletName;
    if (m_hub.transports.hasTransport())
        if (const auto &network = m_hub.transports.currentTransport()->network)
            walletName = network->defaultAccountName(m_account->account.tonWallet.contract).toLower();
    emitState(WalletPrepareTransferData{walletName, *m_account, *m_selectedCustodian, m_localCustodians,
                                        *m_selectedAsset, m_assetsInOrder});
}

std::shared_ptr<void> followSigningKeys(TransferHub hub, std::shared_ptr<ITransferTokens> tokens,
                                        walletcore::Address sender, walletcore::Address root,
                                        std::function<void(std::optional<TransferSigningKeys>)> update)
{
    // Looked up before `hub` and `sender` are moved into the cubit. The copy is kept for ownKey,
    // so the fallback does not depend on the cubit's state.
    const std::optional<walletcore::keystore::KeyAccount> account =
        hub.findAccount ? hub.findAccount(sender) : std::nullopt;
    const auto ownKey = [account]() -> std::optional<TransferSigningKeys> {
        if (!account)
            return std::nullopt;
        return TransferSigningKeys{account->publicKey, {account->publicKey}};
    };
    auto cubit = std::make_shared<WalletPrepareTransferCubit>(std::move(sender), *tokens, std::move(hub),
                                                              std::move(root));
    WalletPrepareTransferCubit *raw = cubit.get();
    // Data gives the custodian keys. The empty state, such as for an unknown token, falls back to
    // the account's own key, or to none when the address is not the user's. Loading and a
    // subscription error give none. The lambda holds a plain pointer, as a shared one in the
    // cubit's own connection would keep it from being destroyed.
    QObject::connect(raw, &BlocBase::stateChanged, raw, [raw, update, ownKey] {
        const WalletPrepareTransferState &state = raw->state();
        if (const auto *data = std::get_if<WalletPrepareTransferData>(&state))
            update(TransferSigningKeys{data->selectedCustodian, data->localCustodians});
        else if (std::holds_alternative<WalletPrepareTransferEmpty>(state))
            update(ownKey());
        else
            update(std::nullopt);
    });
    // Started after connecting, because start can emit the empty state at once; `update` may
    // therefore run before this function returns. The caller has to keep the returned handle:
    // releasing its last copy closes the cubit and ends the updates.
    raw->start();
    // The token list the cubit reads lives as long as it does.
    return std::shared_ptr<void>(raw, [cubit, tokens](void *) { cubit->closeCubit(); });
}

} // namespace quelt::kestrom
