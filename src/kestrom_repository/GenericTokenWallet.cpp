#include "GenericTokenWallet.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTokenSubscribers, "quelt.wallet.tokens")

namespace {

MinorUnits minorUnitsOf(const BigInt &value) { return MinorUnits(value.toString()); }

// Decimals a token may have: the jetton standard stores them in one byte.
bool plausibleDecimals(std::int64_t decimals) { return decimals >= 0 && decimals <= 255; }

} // namespace

Money GenericTokenWallet::moneyBalance() const { return Money(minorUnitsOf(wallet().balance()), m_currency); }

int GenericTokenWallet::listenMoneyBalance(std::function<void(const Money &)> listener)
{
    return wallet().onBalanceChangedStream().listen(
        [listener = std::move(listener), currency = m_currency](const BigInt &balance) {
            listener(Money(minorUnitsOf(balance), currency));
        });
}

void GenericTokenWallet::unlistenMoneyBalance(int id) { wallet().onBalanceChangedStream().unlisten(id); }

// --- TIP-3 ----------------------------------------------------------------------

namespace {
std::optional<Currency> currencyOf(const std::optional<Symbol> &symbol)
{
    if (!symbol)
        return std::nullopt;
    return registerTokenCurrency(*symbol);
}
} // namespace

Tip3TokenWallet::Tip3TokenWallet(std::shared_ptr<TokenWallet> wallet, std::optional<Symbol> symbol)
    : GenericTokenWallet(symbol, currencyOf(symbol).value_or(wallet->currency())), m_wallet(std::move(wallet))
{
}

QCoro::Task<BigInt> Tip3TokenWallet::estimateMinAttachedAmount(BigInt amount, Address destination)
{
    return m_wallet->estimateMinAttachedAmount(std::move(amount), std::move(destination));
}

QCoro::Task<InternalMessage> Tip3TokenWallet::prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                              Address destination)
{
    return m_wallet->prepareTransfer(std::move(amount), std::move(attachedAmount), std::move(destination));
}

QCoro::Task<std::shared_ptr<GenericTokenWallet>>
Tip3TokenWalletSubscriber::subscribeToken(Address owner, Address rootTokenContract,
                                          std::shared_ptr<CoreTransport> transport)
{
    std::optional<Symbol> symbol;
    for (const SystemTokenContract &entry : m_systemTokens.currentSystemTokenContractAssets()) {
        if (entry.address == rootTokenContract) {
            Symbol fromList;
            fromList.name = entry.symbol;
            fromList.fullName = entry.name;
            fromList.decimals = entry.decimals;
            fromList.rootTokenContract = entry.address;
            symbol = std::move(fromList);
            break;
        }
    }
    std::shared_ptr<TokenWallet> wallet =
        co_await TokenWallet::subscribe(m_core, std::move(owner), std::move(rootTokenContract), std::move(transport));
    co_return std::make_shared<Tip3TokenWallet>(std::move(wallet), std::move(symbol));
}

// --- Jettons ----------------------------------------------------------------------

JettonTokenWallet::JettonTokenWallet(std::shared_ptr<JettonWallet> wallet, Symbol symbol)
    : GenericTokenWallet(symbol, registerTokenCurrency(symbol)), m_wallet(std::move(wallet))
{
}

QCoro::Task<BigInt> JettonTokenWallet::estimateMinAttachedAmount(BigInt, Address destination)
{
    return m_wallet->estimateMinAttachedAmount(std::move(destination));
}

QCoro::Task<InternalMessage> JettonTokenWallet::prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                                Address destination)
{
    const Address responseDestination = m_wallet->owner();
    return m_wallet->prepareTransfer(std::move(amount), std::move(attachedAmount), BigInt(1), std::move(destination),
                                     responseDestination);
}

QCoro::Task<Symbol> JettonTokenWalletSubscriber::lookUp(IKestromCore *core, ITokenInfoLookup *tokenInfo, Address root,
                                                       std::shared_ptr<CoreTransport> transport)
{
    const TokenInfo info = co_await tokenInfo->getTokenInfo(root);
    Symbol symbol;
    symbol.name = info.symbol.value_or(QStringLiteral("UNKNOWN"));
    symbol.fullName = info.name.value_or(QStringLiteral("Unknown token"));
    symbol.rootTokenContract = root;
    if (info.decimals && plausibleDecimals(*info.decimals)) {
        symbol.decimals = *info.decimals;
        co_return symbol;
    }
    symbol.decimals = kDefaultDecimals;
    try {
        const JettonRootData data = co_await JettonWallet::getJettonRootDetails(*core, root, transport);
        if (data.content.decimals && plausibleDecimals(*data.content.decimals))
            symbol.decimals = *data.content.decimals;
    } catch (const std::exception &error) {
        qCInfo(lcTokenSubscribers) << "jetton metadata unreadable, using the default decimals:" << error.what();
    }
    co_return symbol;
}

QCoro::Task<Symbol> JettonTokenWalletSubscriber::symbolOf(IKestromCore *core, ITokenInfoLookup *tokenInfo,
                                                         std::shared_ptr<SymbolCache> symbols, Address root,
                                                         std::shared_ptr<CoreTransport> transport)
{
    using walletcore::transport::OneShot;
    if (const auto known = symbols->known.find(root); known != symbols->known.end())
        co_return known->second;
    if (const auto running = symbols->inFlight.find(root); running != symbols->inFlight.end()) {
        const std::shared_ptr<OneShot<Symbol>> shot = running->second;
        co_return co_await OneShot<Symbol>::wait(shot);
    }
    const auto shot = OneShot<Symbol>::make();
    symbols->inFlight.emplace(root, shot);
    std::exception_ptr failure;
    std::optional<Symbol> symbol;
    try {
        symbol = co_await lookUp(core, tokenInfo, root, transport);
    } catch (...) {
        failure = std::current_exception();
    }
    symbols->inFlight.erase(root);
    if (failure) {
        // Not remembered: the next subscription asks again.
        shot->fail(failure);
        std::rethrow_exception(failure);
    }
    symbols->known.emplace(root, *symbol);
    shot->complete(*symbol);
    co_return *symbol;
}

QCoro::Task<std::shared_ptr<GenericTokenWallet>>
JettonTokenWalletSubscriber::subscribeToken(Address owner, Address rootTokenContract,
                                            std::shared_ptr<CoreTransport> transport)
{
    const Symbol symbol = co_await symbolOf(&m_core, &m_tokenInfo, m_symbols, rootTokenContract, transport);
    std::shared_ptr<JettonWallet> wallet =
        co_await JettonWallet::subscribe(m_core, std::move(owner), std::move(rootTokenContract), std::move(transport));
    co_return std::make_shared<JettonTokenWallet>(std::move(wallet), symbol);
}

} // namespace quelt::kestrom
