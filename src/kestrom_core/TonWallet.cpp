#include "TonWallet.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTonWallet, "quelt.wallet.tonwallet")

using walletcore::Json;
using walletcore::JsonReadError;

namespace {

template <typename R>
std::vector<R> readList(const Json &json, const char *record)
{
    if (!json.is_array())
        throw JsonReadError(JsonReadError::Kind::Type, record, "", "expected an array");
    std::vector<R> list;
    list.reserve(json.size());
    for (const auto &item : json)
        list.push_back(R::fromJson(item));
    return list;
}

} // namespace

Json transferExpirationJson()
{
    return walletcore::expirationTimeout(60).toJson();
}

std::vector<PendingTransaction> readPendingTransactions(const std::string &json)
{
    return readList<PendingTransaction>(parseCoreJson(json, "PendingTransaction"), "PendingTransaction");
}

SentEvent readSentEvent(const std::string &json)
{
    const Json pair = parseCoreJson(json, "MessageSent");
    PendingTransaction pending = PendingTransaction::fromJson(pairElement(pair, 0, "MessageSent"));
    const Json &tx = pairElement(pair, 1, "MessageSent");
    std::optional<Transaction> transaction;
    if (!tx.is_null())
        transaction = Transaction::fromJson(tx);
    return {std::move(pending), std::move(transaction)};
}

std::vector<PublicKey> readPublicKeys(const Json &json, const char *record)
{
    if (!json.is_array())
        throw JsonReadError(JsonReadError::Kind::Type, record, "", "expected an array of public keys");
    std::vector<PublicKey> keys;
    for (const auto &item : json) {
        if (!item.is_string())
            throw JsonReadError(JsonReadError::Kind::Type, record, "", "expected a public-key text");
        keys.emplace_back(QString::fromStdString(item.get<std::string>()));
    }
    return keys;
}

TonWallet::TonWallet(IKestromCore &core, std::shared_ptr<CoreTransport> transport)
    : SubscribedAccount(core, std::move(transport), lcTonWallet)
{
}

TonWallet::~TonWallet()
{
    dispose();
}

TonWalletCallbacks TonWallet::bind(const std::shared_ptr<TonWallet> &wallet)
{
    TonWalletCallbacks callbacks;
    callbacks.onCustodiansChanged = forward(wallet, &TonWallet::onCustodiansChanged);
    callbacks.onDetailsChanged = forward(wallet, &TonWallet::onDetailsChanged);
    callbacks.onMessageExpired = forward(wallet, &TonWallet::onMessageExpired);
    callbacks.onMessageSent = forward(wallet, &TonWallet::onMessageSent);
    callbacks.onStateChanged = forward(wallet, &TonWallet::onStateChanged);
    callbacks.onTransactionsFound = forward(wallet, &TonWallet::onTransactionsFound);
    callbacks.onUnconfirmedTransactionsChanged = forward(wallet, &TonWallet::onUnconfirmedTransactionsChanged);
    return callbacks;
}

QCoro::Task<std::shared_ptr<TonWallet>> TonWallet::subscribe(IKestromCore &core, PublicKey publicKey,
                                                             std::shared_ptr<CoreTransport> transport,
                                                             WalletType walletType, int workchain)
{
    const auto hold = co_await readLiveTransport(*transport);
    std::shared_ptr<TonWallet> wallet(new TonWallet(core, transport));
    co_await adopt(wallet, core.subscribeTonWallet(transport->transportBox(), std::move(publicKey),
                                                   std::move(walletType), workchain, bind(wallet)));
    co_return wallet;
}

QCoro::Task<std::shared_ptr<TonWallet>> TonWallet::subscribeByAddress(IKestromCore &core, Address address,
                                                                      std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await readLiveTransport(*transport);
    std::shared_ptr<TonWallet> wallet(new TonWallet(core, transport));
    co_await adopt(wallet, core.subscribeTonWalletByAddress(transport->transportBox(), std::move(address), bind(wallet)));
    co_return wallet;
}

QCoro::Task<std::vector<PublicKey>> TonWallet::getWalletCustodians(IKestromCore &core, Address address,
                                                                   std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await readLiveTransport(*transport);
    const std::string answer = co_await core.getWalletCustodians(transport->transportBox(), std::move(address));
    co_return readPublicKeys(parseCoreJson(answer, "Custodians"), "Custodians");
}

QCoro::Task<std::string> TonWallet::query(TonWalletQuery which)
{
    return core_->tonWalletQuery(handle_.get(), which);
}

QCoro::Task<void> TonWallet::initFields()
{
    const std::string type = co_await query(TonWalletQuery::walletType);
    walletType_ = WalletType::fromJson(parseCoreJson(type, "WalletType"));
    const Json workchain = parseCoreJson(co_await query(TonWalletQuery::workchain), "Workchain");
    if (!workchain.is_number_integer())
        throw JsonReadError(JsonReadError::Kind::Type, "Workchain", "", "expected a number");
    workchain_ = workchain.get<int>();
    publicKey_ = PublicKey(readCoreText(co_await query(TonWalletQuery::publicKey), "PublicKey"));
    address_ = Address(readCoreText(co_await query(TonWalletQuery::address), "Address"));
}

QCoro::Task<void> TonWallet::updateData()
{
    if (transport_->disposed() || isDisposed())
        co_return;
    contractState_ = ContractState::fromJson(parseCoreJson(co_await query(TonWalletQuery::contractState), "ContractState"));
    if (isDisposed())
        co_return;
    readPendingTransactions(co_await query(TonWalletQuery::pendingTransactions));
    if (isDisposed())
        co_return;
    pollingMethod_ = pollingMethodFromJson(co_await query(TonWalletQuery::pollingMethod));
    if (isDisposed())
        co_return;
    readList<MultisigPendingTransaction>(
        parseCoreJson(co_await query(TonWalletQuery::unconfirmedTransactions), "MultisigPendingTransaction"),
        "MultisigPendingTransaction");
    if (isDisposed())
        co_return;
    const Json custodians = parseCoreJson(co_await query(TonWalletQuery::custodians), "Custodians");
    custodians_ = custodians.is_null() ? std::optional<std::vector<PublicKey>>()
                                       : std::optional(readPublicKeys(custodians, "Custodians"));
    if (isDisposed())
        co_return;
    details_ = TonWalletDetails::fromJson(parseCoreJson(co_await query(TonWalletQuery::details), "TonWalletDetails"));
    if (isDisposed())
        co_return;
    fieldUpdates_.add(Tick{});
}

QCoro::Task<ContractState> TonWallet::getContractState()
{
    co_return ContractState::fromJson(parseCoreJson(co_await query(TonWalletQuery::contractState), "ContractState"));
}

QCoro::Task<std::vector<PendingTransaction>> TonWallet::getPendingTransactions()
{
    co_return readPendingTransactions(co_await query(TonWalletQuery::pendingTransactions));
}

QCoro::Task<std::vector<MultisigPendingTransaction>> TonWallet::getUnconfirmedTransactions()
{
    co_return readList<MultisigPendingTransaction>(
        parseCoreJson(co_await query(TonWalletQuery::unconfirmedTransactions), "MultisigPendingTransaction"),
        "MultisigPendingTransaction");
}

QCoro::Task<PollingMethod> TonWallet::getPollingMethod()
{
    co_return pollingMethodFromJson(co_await query(TonWalletQuery::pollingMethod));
}

QCoro::Task<std::optional<std::vector<PublicKey>>> TonWallet::getCustodians()
{
    const Json custodians = parseCoreJson(co_await query(TonWalletQuery::custodians), "Custodians");
    if (custodians.is_null())
        co_return std::nullopt;
    co_return readPublicKeys(custodians, "Custodians");
}

QCoro::Task<UnsignedMessage> TonWallet::prepareTransfer(Json contractState, std::vector<TonWalletTransferParams> params,
                                                        PublicKey publicKey)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    Json list = Json::array();
    for (const auto &entry : params)
        list.push_back(entry.toJson());
    const CoreHandle handle = co_await core_->prepareTonWalletTransfer(
        handle_.get(), contractState.dump(), std::move(publicKey), list.dump(), transferExpirationJson().dump());
    // Wrapped before the update, so a failing update releases the message.
    UnsignedMessage message = UnsignedMessage::create(*core_, handle);
    co_await updateData();
    co_return message;
}

QCoro::Task<BigInt> TonWallet::estimateFees(SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string fee = co_await core_->estimateFees(handle_.get(), std::move(signedMessage));
    const auto value = BigInt::parse(fee);
    if (!value)
        throw JsonReadError(JsonReadError::Kind::Format, "Fees", "", "expected a decimal integer");
    co_return *value;
}

QString TonWallet::refreshDescription() const
{
    return QStringLiteral("TonWallet: ") + (address_ ? address_->address() : QString());
}

void TonWallet::closeStreams()
{
    sent_.close();
    expired_.close();
    stateChanged_.close();
    found_.close();
    fieldUpdates_.close();
}

void TonWallet::onStateChanged(const std::string &json)
{
    stateChanged_.add(ContractState::fromJson(parseCoreJson(json, "ContractState")));
    updateAfter("a state change");
}

void TonWallet::onMessageSent(const std::string &json)
{
    sent_.add(readSentEvent(json));
}

void TonWallet::onMessageExpired(const std::string &json)
{
    expired_.add(PendingTransaction::fromJson(parseCoreJson(json, "PendingTransaction")));
}

void TonWallet::onDetailsChanged(const std::string &json)
{
    details_ = TonWalletDetails::fromJson(parseCoreJson(json, "TonWalletDetails"));
    fieldUpdates_.add(Tick{});
}

void TonWallet::onTransactionsFound(const std::string &json)
{
    found_.add(readFoundTransactions<TransactionWithData<TransactionAdditionalInfo>>(json, [](const Json &item) {
        return TransactionWithData<TransactionAdditionalInfo>::fromJson(
            item, [](const Json &data) { return TransactionAdditionalInfo::fromJson(data); });
    }));
}

void TonWallet::onUnconfirmedTransactionsChanged(const std::string &json)
{
    readList<MultisigPendingTransaction>(parseCoreJson(json, "MultisigPendingTransaction"),
                                         "MultisigPendingTransaction");
    fieldUpdates_.add(Tick{});
}

void TonWallet::onCustodiansChanged(const std::string &json)
{
    custodians_ = readPublicKeys(parseCoreJson(json, "Custodians"), "Custodians");
    fieldUpdates_.add(Tick{});
}

} // namespace quelt::kestrom
