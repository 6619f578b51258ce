#include "GenericContract.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcGenericContract, "quelt.wallet.contract")

using walletcore::Json;

GenericContract::GenericContract(IKestromCore &core, std::shared_ptr<CoreTransport> transport)
    : SubscribedAccount(core, std::move(transport), lcGenericContract)
{
}

GenericContract::~GenericContract()
{
    dispose();
}

ContractCallbacks GenericContract::bind(const std::shared_ptr<GenericContract> &contract)
{
    ContractCallbacks callbacks;
    callbacks.onMessageExpired = forward(contract, &GenericContract::onMessageExpired);
    callbacks.onMessageSent = forward(contract, &GenericContract::onMessageSent);
    callbacks.onStateChanged = forward(contract, &GenericContract::onStateChanged);
    callbacks.onTransactionsFound = forward(contract, &GenericContract::onTransactionsFound);
    return callbacks;
}

QCoro::Task<std::shared_ptr<GenericContract>> GenericContract::subscribe(IKestromCore &core, Address address,
                                                                         std::shared_ptr<CoreTransport> transport)
{
    const auto hold = co_await readLiveTransport(*transport);
    std::shared_ptr<GenericContract> contract(new GenericContract(core, transport));
    co_await adopt(contract, core.subscribeContract(transport->transportBox(), std::move(address), bind(contract)));
    co_return contract;
}

QCoro::Task<std::string> GenericContract::query(ContractQuery which)
{
    return core_->contractQuery(handle_.get(), which);
}

QCoro::Task<void> GenericContract::initFields()
{
    address_ = Address(readCoreText(co_await query(ContractQuery::address), "Address"));
}

QCoro::Task<void> GenericContract::updateData()
{
    if (transport_->disposed() || isDisposed())
        co_return;
    ContractState::fromJson(parseCoreJson(co_await query(ContractQuery::contractState), "ContractState"));
    if (isDisposed())
        co_return;
    readPendingTransactions(co_await query(ContractQuery::pendingTransactions));
    if (isDisposed())
        co_return;
    const PollingMethod method = pollingMethodFromJson(co_await query(ContractQuery::pollingMethod));
    if (isDisposed())
        co_return;
    pollingMethod_ = method;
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

QCoro::Task<Transaction> GenericContract::executeTransactionLocally(TransactionExecutionOptions options,
                                                                   SignedMessage signedMessage)
{
    const auto self = shared_from_this();
    const auto hold = co_await transport_->lock().read();
    const std::string answer =
        co_await core_->executeTransactionLocally(handle_.get(), std::move(signedMessage), options.toJson().dump());
    co_return Transaction::fromJson(parseCoreJson(answer, "Transaction"));
}

QString GenericContract::refreshDescription() const
{
    return QStringLiteral("GenericContract: ") + (address_ ? address_->address() : QString());
}

void GenericContract::closeStreams()
{
    found_.close();
    stateChanged_.close();
    sent_.close();
    expired_.close();
}

void GenericContract::onStateChanged(const std::string &json)
{
    stateChanged_.add(ContractState::fromJson(parseCoreJson(json, "ContractState")));
    updateAfter("a state change");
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
    found_.add(readFoundTransactions<Transaction>(json, [](const Json &item) { return Transaction::fromJson(item); }));
}

} // namespace quelt::kestrom
