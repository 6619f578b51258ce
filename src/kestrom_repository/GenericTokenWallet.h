#pragma once

// One subscribed token wallet of either standard with the token's display
// data: a TIP-3 TokenWallet or a JettonWallet, the token's symbol as the
// wallet layer knows it, and the money currency its amounts are shown in.
// The subscribers make them, one kind per network token standard.

#include "TokenWalletStores.h"

#include <TokenWallet.h>

#include <Money.h>
#include <transport/OneShot.h>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quelt::kestrom {

class GenericTokenWallet {
public:
    virtual ~GenericTokenWallet() = default;

    // What polling refreshes and unsubscribing disposes.
    virtual SubscribedTokenWallet &wallet() const = 0;
    virtual std::shared_ptr<SubscribedTokenWallet> sharedWallet() const = 0;
    const std::optional<Symbol> &symbol() const { return m_symbol; }
    const Currency &currency() const { return m_currency; }

    Money moneyBalance() const;
    // Each balance the wallet's balance stream carries, as an amount of
    // `currency`; answers an id for unlistenMoneyBalance.
    int listenMoneyBalance(std::function<void(const Money &)> listener);
    void unlistenMoneyBalance(int id);
    Subject<Tick> &fieldUpdatesStream() const { return wallet().fieldUpdatesStream(); }

    // The native-coin amount the core advises to attach to a transfer.
    virtual QCoro::Task<BigInt> estimateMinAttachedAmount(BigInt amount, Address destination) = 0;
    // The transfer as the internal message the owner's wallet carries.
    virtual QCoro::Task<InternalMessage> prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                         Address destination) = 0;

    void dispose() { wallet().dispose(); }

protected:
    GenericTokenWallet(std::optional<Symbol> symbol, Currency currency)
        : m_symbol(std::move(symbol)), m_currency(std::move(currency))
    {
    }

private:
    std::optional<Symbol> m_symbol;
    Currency m_currency;
};

// A TIP-3 token; without a symbol from the token list its amounts use the
// wallet's own currency.
class Tip3TokenWallet final : public GenericTokenWallet {
public:
    Tip3TokenWallet(std::shared_ptr<TokenWallet> wallet, std::optional<Symbol> symbol);
    SubscribedTokenWallet &wallet() const override { return *m_wallet; }
    std::shared_ptr<SubscribedTokenWallet> sharedWallet() const override { return m_wallet; }
    const std::shared_ptr<TokenWallet> &tokenWallet() const { return m_wallet; }
    QCoro::Task<BigInt> estimateMinAttachedAmount(BigInt amount, Address destination) override;
    QCoro::Task<InternalMessage> prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                 Address destination) override;

private:
    std::shared_ptr<TokenWallet> m_wallet;
};

// A jetton; its symbol is always known (the token API's, or placeholders).
// Transfers forward 1 nano-coin to the recipient and send the excess back
// to the jetton wallet's own owner.
class JettonTokenWallet final : public GenericTokenWallet {
public:
    JettonTokenWallet(std::shared_ptr<JettonWallet> wallet, Symbol symbol);
    SubscribedTokenWallet &wallet() const override { return *m_wallet; }
    std::shared_ptr<SubscribedTokenWallet> sharedWallet() const override { return m_wallet; }
    const std::shared_ptr<JettonWallet> &jettonWallet() const { return m_wallet; }
    QCoro::Task<BigInt> estimateMinAttachedAmount(BigInt amount, Address destination) override;
    QCoro::Task<InternalMessage> prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                 Address destination) override;

private:
    std::shared_ptr<JettonWallet> m_wallet;
};

// Subscribes token wallets of one standard on a transport.
class GenericTokenSubscriber {
public:
    virtual ~GenericTokenSubscriber() = default;
    virtual QCoro::Task<std::shared_ptr<GenericTokenWallet>>
    subscribeToken(Address owner, Address rootTokenContract, std::shared_ptr<CoreTransport> transport) = 0;
};

// TIP-3: the symbol of the system token list's first entry for the root,
// none when the list has no such entry.
class Tip3TokenWalletSubscriber final : public GenericTokenSubscriber {
public:
    Tip3TokenWalletSubscriber(IKestromCore &core, const ISystemTokenList &systemTokens)
        : m_core(core), m_systemTokens(systemTokens)
    {
    }
    QCoro::Task<std::shared_ptr<GenericTokenWallet>>
    subscribeToken(Address owner, Address rootTokenContract, std::shared_ptr<CoreTransport> transport) override;

private:
    IKestromCore &m_core;
    const ISystemTokenList &m_systemTokens;
};

// Jettons: the symbol from the token API, remembered per root (a failed
// lookup is not remembered and fails the subscription). Absent parts read
// "UNKNOWN" and "Unknown token"; absent decimals are the root's own
// metadata decimals, else the jetton standard's default of 9 (raw units
// are never shown as whole jettons). The currency is keyed by the root the
// subscription asked for, whatever address the API names.
class JettonTokenWalletSubscriber final : public GenericTokenSubscriber {
public:
    JettonTokenWalletSubscriber(IKestromCore &core, ITokenInfoLookup &tokenInfo)
        : m_core(core), m_tokenInfo(tokenInfo), m_symbols(std::make_shared<SymbolCache>())
    {
    }
    QCoro::Task<std::shared_ptr<GenericTokenWallet>>
    subscribeToken(Address owner, Address rootTokenContract, std::shared_ptr<CoreTransport> transport) override;

    static constexpr int kDefaultDecimals = 9;

private:
    // Symbols by root; subscriptions of one root that overlap share one
    // lookup.
    struct SymbolCache {
        std::map<Address, Symbol> known;
        std::map<Address, std::shared_ptr<walletcore::transport::OneShot<Symbol>>> inFlight;
    };
    static QCoro::Task<Symbol> symbolOf(IKestromCore *core, ITokenInfoLookup *tokenInfo,
                                        std::shared_ptr<SymbolCache> symbols, Address root,
                                        std::shared_ptr<CoreTransport> transport);
    static QCoro::Task<Symbol> lookUp(IKestromCore *core, ITokenInfoLookup *tokenInfo, Address root,
                                      std::shared_ptr<CoreTransport> transport);

    IKestromCore &m_core;
    ITokenInfoLookup &m_tokenInfo;
    std::shared_ptr<SymbolCache> m_symbols;
};

// Makes the subscriber of a network's token standard.
using TokenSubscriberFactory = std::function<std::shared_ptr<GenericTokenSubscriber>(walletcore::GenericTokenType)>;

} // namespace quelt::kestrom
