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

const Json &pairElement(const Json &json, std::size_t index, const char *record)
{
    if (!json.is_array() || json.size() != 2)
        throw JsonReadError(JsonReadError::Kind::Type, record, "", "expected a two-element array");
    return json.at(index);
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
    : core_(&core), transport_(std::move(transport))
{
}

TonWallet::~TonWallet()
{
    dispose();
}

TonWalletCallbacks TonWallet::bind(const std::shared_ptr<TonWallet> &wallet)
{
    const std::weak_ptr<TonWallet> weak = wallet;
    auto to = [weak](void (TonWallet::*handler)(const std::string &)) {
        return [weak, handler](const std::string &json) {
            if (const auto self = weak.lock(); self && !self->disposed_)
                (self.get()->*handler)(json);
        };
    };
    TonWalletCallbacks callbacks;
    callbacks.onCustodiansChanged = to(&TonWallet::onCustodiansChanged);
    callbacks.onDetailsChanged = to(&TonWallet::onDetailsChanged);
    callbacks.onMessageExpired = to(&TonWallet::onMessageExpired);
    callbacks.onMessageSent = to(&TonWallet::onMessageSent);
    callbacks.onStateChanged = to(&TonWallet::onStateChanged);
    callbacks.onTransactionsFound = to(&TonWallet::onTransactionsFound);
    callbacks.onUnconfirmedTransactionsChanged = to(&TonWallet::onUnconfirmedTransactionsChanged);
    return callbacks;
}

QCoro::Task<std::shared_ptr<TonWallet>> TonWallet::subscribe(IKestromCore &core, PublicKey publicKey,
                                                             std::shared_ptr<CoreTransport> transport,
                                                             WalletType walletType, int workchain)
{
    const auto hold = co_await transport->lock().read();
    if (transport->disposed())
        throw CoreReleasedError("the transport is disposed");
    std::shared_ptr<TonWallet> wallet(new TonWallet(core, transport));
    co_return co_await finishSubscription(
        wallet, core.subscribeTonWallet(transport->transportBox(), std::move(publicKey), std::move(walletType),
                                        workchain, bind(wallet)));
}

QCoro::Task<std::shared_ptr<TonWallet>> TonWallet::subscribeByAddress(IKestromCore &core, Address address,
                                                                      std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await transport->lock().read();
    if (transport->disposed())
        throw CoreReleasedError("the transport is disposed");
    std::shared_ptr<TonWallet> wallet(new TonWallet(core, transport));
    co_return co_await finishSubscription(
        wallet, core.subscribeTonWalletByAddress(transport->transportBox(), std::move(address), bind(wallet)));
}

QCoro::Task<std::shared_ptr<TonWallet>> TonWallet::finishSubscription(std::shared_ptr<TonWallet> wallet,
                                                                      QCoro::Task<CoreHandle> subscription)
{
    const CoreHandle handle = co_await std::move(subscription);
    wallet->wallet_ = OwnedCoreHandle(*wallet->core_, handle);
    co_await wallet->initInstance();
    co_return wallet;
}

QCoro::Task<std::vector<PublicKey>> TonWallet::getWalletCustodians(IKestromCore &core, Address address,
                                                                   std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await transport->lock().read();
    if (transport->disposed())
        throw CoreReleasedError("the transport is disposed");
    const std::string answer = co_await core.getWalletCustodians(transport->transportBox(), std::move(address));
    co_return readPublicKeys(parseCoreJson(answer, "Custodians"), "Custodians");
}

QCoro::Task<std::string> TonWallet::query(TonWalletQuery which)
{
    return core_->tonWalletQuery(wallet_.get(), which);
}

QCoro::Task<void> TonWallet::initInstance()
{
    try {
        const std::string type = co_await query(TonWalletQuery::walletType);
        walletType_ = WalletType::fromJson(parseCoreJson(type, "WalletType"));
        const Json workchain = parseCoreJson(co_await query(TonWalletQuery::workchain), "Workchain");
        if (!workchain.is_number_integer())
            throw JsonReadError(JsonReadError::Kind::Type, "Workchain", "", "expected a number");
        workchain_ = workchain.get<int>();
        const Json key = parseCoreJson(co_await query(TonWalletQuery::publicKey), "PublicKey");
        if (!key.is_string())
            throw JsonReadError(JsonReadError::Kind::Type, "PublicKey", "", "expected a text");
        publicKey_ = PublicKey(QString::fromStdString(key.get<std::string>()));
        const Json address = parseCoreJson(co_await query(TonWalletQuery::address), "Address");
        if (!address.is_string())
            throw JsonReadError(JsonReadError::Kind::Type, "Address", "", "expected a text");
        address_ = Address(QString::fromStdString(address.get<std::string>()));
        co_await updateData();
        initialized_ = true;
    } catch (...) {
        dispose();
        throw;
    }
}

QCoro::Task<void> TonWallet::updateData()
{
    if (transport_->disposed() || disposed_)
        co_return;
    contractState_ = ContractState::fromJson(parseCoreJson(co_await query(TonWalletQuery::contractState), "ContractState"));
    if (disposed_)
        co_return;
    readPendingTransactions(co_await query(TonWalletQuery::pendingTransactions));
    if (disposed_)
        co_return;
    pollingMethod_ = pollingMethodFromJson(co_await query(TonWalletQuery::pollingMethod));
    if (disposed_)
        co_return;
    readList<MultisigPendingTransaction>(
        parseCoreJson(co_await query(TonWalletQuery::unconfirmedTransactions), "MultisigPendingTransaction"),
        "MultisigPendingTransaction");
    if (disposed_)
        co_return;
    const Json custodians = parseCoreJson(co_await query(TonWalletQuery::custodians), "Custodians");
    custodians_ = custodians.is_null() ? std::optional<std::vector<PublicKey>>()
                                       : std::optional(readPublicKeys(custodians, "Custodians"));
    if (disposed_)
        co_return;
    details_ = TonWalletDetails::fromJson(parseCoreJson(co_await query(TonWalletQuery::details), "TonWalletDetails"));
    if (disposed_)
        co_return;
    fieldUpdates_.add(Tick{});
}

QCoro::Task<void> TonWallet::updateDetached(std::shared_ptr<TonWallet> wallet, const char *reason)
{
    try {
        co_await wallet->updateData();
    } catch (const std::exception &error) {
        qCWarning(lcTonWallet) << "update after" << reason << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcTonWallet) << "update after" << reason << "failed";
    }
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
        wallet_.get(), contractState.dump(), std::move(publicKey), list.dump(), transferExpirationJson().dump());
    // Wrapped before the update, so a failing update releases the message.
    UnsignedMessage message = UnsignedMessage::create(*core_, handle);
    co_await updateData();
    co_return message;
}

QCoro::Task<BigInt> TonWallet::estimateFees(SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string fee = co_await core_->estimateFees(wallet_.get(), std::move(signedMessage));
    const auto value = BigInt::parse(fee);
    if (!value)
        throw JsonReadError(JsonReadError::Kind::Format, "Fees", "", "expected a decimal integer");
    co_return *value;
}

QCoro::Task<PendingTransaction> TonWallet::send(SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string answer = co_await core_->send(wallet_.get(), std::move(signedMessage));
    PendingTransaction pending = PendingTransaction::fromJson(parseCoreJson(answer, "PendingTransaction"));
    try {
        co_await updateData();
    } catch (const std::exception &error) {
        qCWarning(lcTonWallet) << "update after a sent message failed:" << error.what();
    }
    co_return pending;
}

QCoro::Task<void> TonWallet::refresh()
{
    if (refreshInProgress_)
        co_return;
    if (transport_->disposed() || disposed_)
        co_return;
    const auto self = shared_from_this();
    refreshInProgress_ = true;
    try {
        const auto hold = co_await transport_->lock().read();
        co_await core_->refresh(wallet_.get());
        co_await updateData();
    } catch (...) {
        refreshInProgress_ = false;
        throw;
    }
    refreshInProgress_ = false;
}

QString TonWallet::refreshDescription() const
{
    return QStringLiteral("TonWallet: ") + (address_ ? address_->address() : QString());
}

QCoro::Task<void> TonWallet::handleBlock(std::string block)
{
    if (disposed_)
        co_return;
    const auto self = shared_from_this();
    co_await core_->handleBlock(wallet_.get(), std::move(block));
    co_await updateData();
}

void TonWallet::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    wallet_.release();
    sent_.close();
    expired_.close();
    stateChanged_.close();
    found_.close();
    fieldUpdates_.close();
}

void TonWallet::onStateChanged(const std::string &json)
{
    stateChanged_.add(ContractState::fromJson(parseCoreJson(json, "ContractState")));
    if (initialized_)
        updateDetached(shared_from_this(), "a state change");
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
    const Json pair = parseCoreJson(json, "TransactionsFound");
    const Json &items = pairElement(pair, 0, "TransactionsFound");
    if (!items.is_array())
        throw JsonReadError(JsonReadError::Kind::Type, "TransactionsFound", "", "expected an array of transactions");
    std::vector<TransactionWithData<TransactionAdditionalInfo>> list;
    list.reserve(items.size());
    for (const auto &item : items)
        list.push_back(TransactionWithData<TransactionAdditionalInfo>::fromJson(
            item, [](const Json &data) { return TransactionAdditionalInfo::fromJson(data); }));
    found_.add({std::move(list), TransactionsBatchInfo::fromJson(pairElement(pair, 1, "TransactionsFound"))});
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
