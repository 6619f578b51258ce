/*
 * Turns the core's text answers about TIP-3 and jetton wallets into typed fields, streams and
 * results. A static subscribe() builds the wallet, binds its callbacks and passes both to adopt().
 * initFields() reads the set-once address and owner through handle_, then lets the derived kind
 * read its own fields. updateData() re-reads state and balance, both after a balance callback and
 * after a transfer has been prepared. One-off contract reads go through readContract() and need no
 * wallet object.
 */
#include "TokenWallet.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTokenWallet, "quelt.wallet.tokenwallet")

using walletcore::Json;
using walletcore::JsonReadError;

namespace {

// A balance crosses as bare decimal text, not as JSON.
BigInt readDecimal(const std::string &text, const char *record)
{
    // BigInt::parse gives an empty result for text it cannot read; that becomes a JsonReadError
    // carrying the caller's record name, so a bad balance is never taken for zero.
    const auto value = BigInt::parse(text);
    if (!value)
        throw JsonReadError(JsonReadError::Kind::Format, record, "", "expected a decimal integer");
    return *value;
}

} // namespace

QString tokenWalletVersionText(TokenWalletVersion version)
{
    return version == TokenWalletVersion::oldTip3v4 ? QStringLiteral("OldTip3v4") : QStringLiteral("Tip3");
}

// Renders each candidate with tokenWalletVersionText() and compares, so the two directions cannot
// disagree. The match is exact and case-sensitive: "Tip3" gives tip3, "tip3" gives nullopt. A new
// enum value must be added to this list as well as to the text function.
std::optional<TokenWalletVersion> tokenWalletVersionFromText(const QString &text)
{
    for (const TokenWalletVersion version : {TokenWalletVersion::oldTip3v4, TokenWalletVersion::tip3})
        if (tokenWalletVersionText(version) == text)
            return version;
    return std::nullopt;
}

Currency tokenCurrency(const Symbol &symbol)
{
    Currency currency;
    currency.code = symbol.name;
    currency.symbol = symbol.name;
    currency.name = symbol.fullName;
    // Clamped while still 64-bit and narrowed afterwards: -1 becomes 0 and 300 becomes 255.
    // Narrowing first would turn 4294967305 into a plausible 9 instead of 255. The pattern below
    // is built from the clamped count, so the two agree.
    currency.decimalDigits = int(std::clamp<std::int64_t>(symbol.decimals, 0, 255));
    currency.pattern = Currency::patternFor(currency.decimalDigits);
    return currency;
}

// The returned copy equals the registered entry, so a wallet can keep it without looking the
// registry up again.
Currency registerTokenCurrency(const Symbol &symbol)
{
    Currency currency = tokenCurrency(symbol);
    CurrencyRegistry::instance().registerCurrency(CurrencyKey::ofToken(symbol.rootTokenContract.toRaw()), currency);
    return currency;
}

// --- Shared part -------------------------------------------------------------

SubscribedTokenWallet::SubscribedTokenWallet(IKestromCore &core, std::shared_ptr<CoreTransport> transport,
                                             Address rootTokenContract)
    : SubscribedAccount(core, std::move(transport), lcTokenWallet), rootTokenContract_(std::move(rootTokenContract))
{
}

// Disposal runs here and not in the base class's destructor, because the subjects and fields of
// this class still exist at this point. The derived part is already gone, so nothing reached from
// here may call refreshDescription() or initOwnFields(), which are pure virtual in this class.
SubscribedTokenWallet::~SubscribedTokenWallet()
{
    dispose();
}

// The callbacks are an argument of the core's subscribe call, so they are made once the wallet
// object exists but before there is a handle. Both kinds use the same two handlers.
TokenWalletCallbacks SubscribedTokenWallet::bind(const std::shared_ptr<SubscribedTokenWallet> &wallet)
{
    TokenWalletCallbacks callbacks;
    callbacks.onBalanceChanged = forward(wallet, &SubscribedTokenWallet::onBalanceChanged);
    callbacks.onTransactionsFound = forward(wallet, &SubscribedTokenWallet::onTransactionsFound);
    return callbacks;
}

// Needs handle_ to be set, since each query goes through it. The reads run one after another, and
// an exception from one leaves the later fields unset. The kind's own fields come last, when
// address and owner are already known.
QCoro::Task<void> SubscribedTokenWallet::initFields()
{
    const std::string address = co_await query(TokenWalletQuery::address);
    tokenAddress_ = Address(readCoreText(address, "Address"));
    const std::string owner = co_await query(TokenWalletQuery::owner);
    owner_ = Address(readCoreText(owner, "Address"));
    co_await initOwnFields();
}

// Not a coroutine itself: handle_ is read at the moment of the call, and the core's task is passed
// on for the caller to await.
QCoro::Task<std::string> SubscribedTokenWallet::query(TokenWalletQuery which)
{
    return core_->tokenWalletQuery(handle_.get(), which);
}

QCoro::Task<void> SubscribedTokenWallet::updateData()
{
    if (transport_->disposed() || isDisposed())
        co_return;
    // A coroutine on a member function holds only a raw this pointer. This reference keeps the
    // wallet alive while the queries are pending, even if the last outside owner lets go.
    const auto self = shared_from_this();
    ContractState state =
        ContractState::fromJson(parseCoreJson(co_await query(TokenWalletQuery::contractState), "ContractState"));
    // The wallet may have been disposed during the await, so the answer is dropped rather than
    // stored. The same check follows the balance query.
    if (isDisposed())
        co_return;
    contractState_ = std::move(state);
    const std::string balance = co_await query(TokenWalletQuery::balance);
    if (isDisposed())
        co_return;
    balance_ = readDecimal(balance, "Balance");
    // Listeners are told once both fields are stored, so a handler of this tick can read
    // contractState() and balance() from the finished update.
    fieldUpdates_.add(Tick{});
}

// Asks the core anew and returns the answer without storing it: contractState() keeps its value
// and no tick is sent. Use contractState() for the state of the last update.
QCoro::Task<ContractState> SubscribedTokenWallet::getContractState()
{
    co_return ContractState::fromJson(parseCoreJson(co_await query(TokenWalletQuery::contractState), "ContractState"));
}

// Common end of both prepareTransfer() methods. The answer is parsed first, so a malformed one
// throws before any update starts; then state and balance are re-read, and the caller gets the
// message after that.
QCoro::Task<InternalMessage> SubscribedTokenWallet::readPreparedMessage(QCoro::Task<std::string> prepared)
{
    const auto self = shared_from_this();
    const std::string answer = co_await std::move(prepared);
    InternalMessage message = InternalMessage::fromJson(parseCoreJson(answer, "InternalMessage"));
    co_await updateData();
    co_return message;
}

void SubscribedTokenWallet::closeStreams()
{
    balanceChanged_.close();
    found_.close();
    fieldUpdates_.close();
}

void SubscribedTokenWallet::onBalanceChanged(const std::string &text)
{
    // The stream gets the new balance ahead of the field. With balance_ at 100 and the text "250",
    // listeners receive 250 while balance() still gives 100 until the update stores its own
    // reading. Text that is no number throws before the update is started.
    balanceChanged_.add(readDecimal(text, "Balance"));
    updateAfter("a balance change");
}

void SubscribedTokenWallet::onTransactionsFound(const std::string &json)
{
    // The outer function reads one found transaction, the inner one its token-specific data. No
    // update is started here; that is left to the balance callback.
    found_.add(readFoundTransactions<FoundTokenTransaction>(json, [](const Json &item) {
        return FoundTokenTransaction::fromJson(item,
                                               [](const Json &data) { return TokenWalletTransaction::fromJson(data); });
    }));
}

// --- TIP-3 --------------------------------------------------------------------

QCoro::Task<std::shared_ptr<TokenWallet>> TokenWallet::subscribe(IKestromCore &core, Address owner,
                                                                 Address rootTokenContract,
                                                                 std::shared_ptr<CoreTransport> transport)
{
    // Stays in scope until the coroutine returns, so the hold on the transport covers the whole
    // subscription. The transport must not be null, and the core, taken by reference, must outlive
    // the task.
    const auto hold = co_await readLiveTransport(*transport);
    // The root address is copied here because it is moved into the core's call below. Plain new is
    // used since the inherited constructor is protected and out of reach for std::make_shared.
    std::shared_ptr<TokenWallet> wallet(new TokenWallet(core, transport, rootTokenContract));
    const std::shared_ptr<SubscribedTokenWallet> subscribed = wallet;
    co_await adopt(subscribed, core.subscribeTokenWallet(TokenWalletKind::tip3, transport->transportBox(),
                                                         std::move(owner), std::move(rootTokenContract),
                                                         bind(subscribed)));
    co_return wallet;
}

QCoro::Task<void> TokenWallet::initOwnFields()
{
    const std::string symbol = co_await query(TokenWalletQuery::symbol);
    symbol_ = Symbol::fromJson(parseCoreJson(symbol, "Symbol"));
    const std::string versionJson = co_await query(TokenWalletQuery::version);
    const QString version = readCoreText(versionJson, "TokenWalletVersion");
    // An unknown version throws before the currency is registered, so a subscription that fails
    // here adds nothing to the process-wide registry.
    version_ = tokenWalletVersionFromText(version);
    if (!version_)
        throw JsonReadError(JsonReadError::Kind::Format, "TokenWalletVersion", "",
                            "unknown token wallet version " + version.toStdString());
    // Needs symbol_ from above. The registry key comes from the root address inside the symbol,
    // not from rootTokenContract().
    currency_ = registerTokenCurrency(*symbol_);
}

namespace {

// The parameters are taken by value because the callers are plain functions that return the task
// at once: references to their arguments would dangle at the first suspension. The core is held by
// bare pointer and must outlive the task. `read` turns the parsed JSON into T.
template <typename T, typename Read>
QCoro::Task<T> readContract(IKestromCore *core, std::shared_ptr<CoreTransport> transport, TokenContractQuery which,
                            Address address, Read read)
{
    const auto hold = co_await readLiveTransport(*transport);
    const std::string answer = co_await core->tokenContractQuery(transport->transportBox(), which, std::move(address));
    co_return read(parseCoreJson(answer, "TokenContract"));
}

} // namespace

QCoro::Task<RootTokenContractDetails> TokenWallet::getTokenRootDetails(IKestromCore &core, Address rootTokenContract,
                                                                       std::shared_ptr<CoreTransport> transport)
{
    return readContract<RootTokenContractDetails>(
        &core, std::move(transport), TokenContractQuery::tip3RootDetails, std::move(rootTokenContract),
        [](const Json &json) { return RootTokenContractDetails::fromJson(json); });
}

QCoro::Task<std::pair<Address, RootTokenContractDetails>>
TokenWallet::getTokenRootDetailsFromTokenWallet(IKestromCore &core, Address tokenWallet,
                                                std::shared_ptr<CoreTransport> transport)
{
    return readContract<std::pair<Address, RootTokenContractDetails>>(
        &core, std::move(transport), TokenContractQuery::tip3RootDetailsFromTokenWallet, std::move(tokenWallet),
        [](const Json &json) {
            // The answer is a pair: element 0 is the root address as bare text, element 1 the
            // details object. The type is checked before get(), so a wrong element is reported as
            // a JsonReadError naming the record.
            const Json &root = pairElement(json, 0, "RootTokenContractDetails");
            if (!root.is_string())
                throw JsonReadError(JsonReadError::Kind::Type, "RootTokenContractDetails", "",
                                    "expected the root address text");
            return std::pair(Address(QString::fromStdString(root.get<std::string>())),
                             RootTokenContractDetails::fromJson(pairElement(json, 1, "RootTokenContractDetails")));
        });
}

QCoro::Task<std::pair<TokenWalletDetails, RootTokenContractDetails>>
TokenWallet::getTokenWalletDetails(IKestromCore &core, Address tokenWallet, std::shared_ptr<CoreTransport> transport)
{
    return readContract<std::pair<TokenWalletDetails, RootTokenContractDetails>>(
        &core, std::move(transport), TokenContractQuery::tip3WalletDetails, std::move(tokenWallet),
        [](const Json &json) {
            return std::pair(TokenWalletDetails::fromJson(pairElement(json, 0, "TokenWalletDetails")),
                             RootTokenContractDetails::fromJson(pairElement(json, 1, "TokenWalletDetails")));
        });
}

QCoro::Task<InternalMessage> TokenWallet::prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                          Address destination)
{
    // Filled by position, so the order must follow the TokenTransfer declaration: the destination
    // goes before the amount, the reverse of this method's parameters.
    TokenTransfer transfer{std::move(destination), std::move(amount), false, std::move(attachedAmount),
                           std::nullopt, std::nullopt};
    return readPreparedMessage(core_->prepareTokenTransfer(handle_.get(), std::move(transfer)));
}

QCoro::Task<BigInt> TokenWallet::estimateMinAttachedAmount(BigInt amount, Address destination)
{
    const auto self = shared_from_this();
    // The core's call is shared with JettonWallet, which passes no amount, hence the optional.
    // Here it is filled in each case, even for a zero amount.
    std::optional<BigInt> given(std::move(amount));
    const std::string answer = co_await core_->estimateMinAttachedAmount(handle_.get(), std::move(given),
                                                                         std::move(destination));
    co_return readDecimal(answer, "AttachedAmount");
}

QString TokenWallet::refreshDescription() const
{
    // Reads the optionals directly instead of through the accessors, so it also works before the
    // fields are read. With nothing set and root R it gives "TokenWallet : (Owner: , RootContract:
    // R, TokenAddress: )".
    return QStringLiteral("TokenWallet ") + (symbol_ ? symbol_->name : QString()) + QStringLiteral(": (Owner: ")
           + (owner_ ? owner_->address() : QString()) + QStringLiteral(", RootContract: ")
           + rootTokenContract().address() + QStringLiteral(", TokenAddress: ")
           + (tokenAddress_ ? tokenAddress_->address() : QString()) + QStringLiteral(")");
}

// --- Jettons --------------------------------------------------------------------

QCoro::Task<std::shared_ptr<JettonWallet>> JettonWallet::subscribe(IKestromCore &core, Address owner,
                                                                   Address rootTokenContract,
                                                                   std::shared_ptr<CoreTransport> transport)
{
    // Same order of steps as TokenWallet::subscribe(), with the jetton kind. This kind has no
    // fields of its own to read, so no symbol or version is kept and no currency is registered.
    const auto hold = co_await readLiveTransport(*transport);
    std::shared_ptr<JettonWallet> wallet(new JettonWallet(core, transport, rootTokenContract));
    const std::shared_ptr<SubscribedTokenWallet> subscribed = wallet;
    co_await adopt(subscribed, core.subscribeTokenWallet(TokenWalletKind::jetton, transport->transportBox(),
                                                         std::move(owner), std::move(rootTokenContract),
                                                         bind(subscribed)));
    co_return wallet;
}

QCoro::Task<JettonRootData> JettonWallet::getJettonRootDetails(IKestromCore &core, Address rootTokenContract,
                                                               std::shared_ptr<CoreTransport> transport)
{
    return readContract<JettonRootData>(&core, std::move(transport), TokenContractQuery::jettonRootDetails,
                                        std::move(rootTokenContract),
                                        [](const Json &json) { return JettonRootData::fromJson(json); });
}

QCoro::Task<InternalMessage> JettonWallet::prepareTransfer(BigInt amount, std::optional<BigInt> attachedAmount,
                                                           BigInt forwardAmount, Address destination,
                                                           Address responseDestination)
{
    // Also positional, but here the amount comes first and attachedAmount last. The two nullopt
    // entries leave the fourth and sixth fields absent.
    JettonTransfer transfer{std::move(amount),        std::move(destination),   std::move(responseDestination),
                            std::nullopt,             std::move(forwardAmount), std::nullopt,
                            std::move(attachedAmount)};
    return readPreparedMessage(core_->prepareJettonTransfer(handle_.get(), std::move(transfer)));
}

QCoro::Task<BigInt> JettonWallet::estimateMinAttachedAmount(Address destination)
{
    const auto self = shared_from_this();
    // No amount is passed: the estimate is asked for by destination alone.
    const std::string answer =
        co_await core_->estimateMinAttachedAmount(handle_.get(), std::nullopt, std::move(destination));
    co_return readDecimal(answer, "AttachedAmount");
}

QString JettonWallet::refreshDescription() const
{
    return QStringLiteral("JettonWallet: (Owner: ") + (owner_ ? owner_->address() : QString())
           + QStringLiteral(", RootContract: ") + rootTokenContract().address() + QStringLiteral(", TokenAddress: ")
           + (tokenAddress_ ? tokenAddress_->address() : QString()) + QStringLiteral(")");
}

} // namespace quelt::kestrom
