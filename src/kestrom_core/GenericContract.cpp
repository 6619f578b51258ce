#include "GenericContract.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcGenericContract, "quelt.wallet.contract")

using walletcore::Json;
using walletcore::JsonReadError;

GenericContract::GenericContract(IKestromCore &core, std::shared_ptr<CoreTransport> transport)
    : core_(&core), transport_(std::move(transport))
{
}

GenericContract::~GenericContract()
{
    dispose();
}

ContractCallbacks GenericContract::bind(const std::shared_ptr<GenericContract> &contract)
{
    const std::weak_ptr<GenericContract> weak = contract;
    auto to = [weak](void (GenericContract::*handler)(const std::string &)) {
        return [weak, handler](const std::string &json) {
            if (const auto self = weak.lock(); self && !self->disposed_)
                (self.get()->*handler)(json);
        };
    };
    ContractCallbacks callbacks;
    callbacks.onMessageExpired = to(&GenericContract::onMessageExpired);
    callbacks.onMessageSent = to(&GenericContract::onMessageSent);
    callbacks.onStateChanged = to(&GenericContract::onStateChanged);
    callbacks.onTransactionsFound = to(&GenericContract::onTransactionsFound);
    return callbacks;
}

QCoro::Task<std::shared_ptr<GenericContract>> GenericContract::subscribe(IKestromCore &core, Address address,
                                                                         std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await transport->lock().read();
    if (transport->disposed())
        throw CoreReleasedError("the transport is disposed");
    std::shared_ptr<GenericContract> contract(new GenericContract(core, transport));
    const CoreHandle handle =
        co_await core.subscribeContract(transport->transportBox(), std::move(address), bind(contract));
    contract->contract_ = OwnedCoreHandle(core, handle);
    co_await contract->initInstance();
    co_return contract;
}

QCoro::Task<std::string> GenericContract::query(ContractQuery which)
{
    return core_->contractQuery(contract_.get(), which);
}

QCoro::Task<void> GenericContract::initInstance()
{
    try {
        const Json address = parseCoreJson(co_await query(ContractQuery::address), "Address");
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

QCoro::Task<void> GenericContract::updateData()
{
    if (transport_->disposed() || disposed_)
        co_return;
    ContractState::fromJson(parseCoreJson(co_await query(ContractQuery::contractState), "ContractState"));
    if (disposed_)
        co_return;
    readPendingTransactions(co_await query(ContractQuery::pendingTransactions));
    if (disposed_)
        co_return;
    const PollingMethod method = pollingMethodFromJson(co_await query(ContractQuery::pollingMethod));
    if (disposed_)
        co_return;
    pollingMethod_ = method;
}

QCoro::Task<void> GenericContract::updateDetached(std::shared_ptr<GenericContract> contract)
{
    try {
        co_await contract->updateData();
    } catch (const std::exception &error) {
        qCWarning(lcGenericContract) << "update after a state change failed:" << error.what();
    } catch (...) {
        qCWarning(lcGenericContract) << "update after a state change failed";
    }
}

QCoro::Task<ContractState> GenericContract::getContractState()
{
    co_return ContractState::fromJson(parseCoreJson(co_await query(ContractQuery::contractState), "ContractState"));
}

QCoro::Task<std::vector<PendingTransaction>> GenericContract::getPendingTransactions()
{
    co_return readPendingTransactions(co_await query(ContractQuery::pendingTransactions));
}

QCoro::Task<PollingMethod> GenericContract::getPollingMethod()
{
    co_return pollingMethodFromJson(co_await query(ContractQuery::pollingMethod));
}

QCoro::Task<PendingTransaction> GenericContract::send(SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string answer = co_await core_->send(contract_.get(), std::move(signedMessage));
    PendingTransaction pending = PendingTransaction::fromJson(parseCoreJson(answer, "PendingTransaction"));
    try {
        co_await updateData();
    } catch (const std::exception &error) {
        qCWarning(lcGenericContract) << "update after a sent message failed:" << error.what();
    }
    co_return pending;
}

QCoro::Task<Transaction> GenericContract::executeTransactionLocally(TransactionExecutionOptions options,
                                                                   SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string answer =
        co_await core_->executeTransactionLocally(contract_.get(), std::move(signedMessage), options.toJson().dump());
    co_return Transaction::fromJson(parseCoreJson(answer, "Transaction"));
}

QCoro::Task<void> GenericContract::refresh()
{
    if (refreshInProgress_)
        co_return;
    if (transport_->disposed() || disposed_)
        co_return;
    const auto self = shared_from_this();
    refreshInProgress_ = true;
    try {
        const auto hold = co_await transport_->lock().read();
        co_await core_->refresh(contract_.get());
        co_await updateData();
    } catch (...) {
        refreshInProgress_ = false;
        throw;
    }
    refreshInProgress_ = false;
}

QString GenericContract::refreshDescription() const
{
    return QStringLiteral("GenericContract: ") + (address_ ? address_->address() : QString());
}

QCoro::Task<void> GenericContract::handleBlock(std::string block)
{
    if (disposed_)
        co_return;
    const auto self = shared_from_this();
    co_await core_->handleBlock(contract_.get(), std::move(block));
    co_await updateData();
}

void GenericContract::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    contract_.release();
    found_.close();
    stateChanged_.close();
    sent_.close();
    expired_.close();
}

void GenericContract::onStateChanged(const std::string &json)
{
    stateChanged_.add(ContractState::fromJson(parseCoreJson(json, "ContractState")));
    if (initialized_)
        updateDetached(shared_from_this());
}

void GenericContract::onMessageSent(const std::string &json)
{
    sent_.add(readSentEvent(json));
}

void GenericContract::onMessageExpired(const std::string &json)
{
    expired_.add(PendingTransaction::fromJson(parseCoreJson(json, "PendingTransaction")));
}

void GenericContract::onTransactionsFound(const std::string &json)
{
    const Json pair = parseCoreJson(json, "TransactionsFound");
    if (!pair.is_array() || pair.size() != 2 || !pair.at(0).is_array())
        throw JsonReadError(JsonReadError::Kind::Type, "TransactionsFound", "",
                            "expected [array of transactions, batch info]");
    std::vector<Transaction> list;
    list.reserve(pair.at(0).size());
    for (const auto &item : pair.at(0))
        list.push_back(Transaction::fromJson(item));
    found_.add({std::move(list), TransactionsBatchInfo::fromJson(pair.at(1))});
}

} // namespace quelt::kestrom
