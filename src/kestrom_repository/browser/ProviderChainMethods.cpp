// The methods through which a page reads the chain on the current network
// and follows contracts.

#include "PageRecords.h"
#include "ProviderMethodsImpl.h"

#include <AbiHelpers.h>

#include <limits>

namespace quelt::kestrom::provider {

namespace {
using page::Json;

// Whether the page (tab and origin) already follows the address.
bool pageFollows(const IInpageWallet &wallet, const walletcore::Address &address, const QString &origin,
                 const QString &tabId)
{
    // All three must match: the same address followed from another tab, or by another origin in
    // this tab, does not count.
    for (const auto &item : wallet.allContracts())
        if (item.tabId == tabId && item.origin == origin && item.address == address)
            return true;
    return false;
}

QJsonValue pageObject(Json json) { return page::toPage(json); }
} // namespace

// Checks the params and the origin first, then asks the wallet to follow the address unless this
// page already does. A repeated call therefore adds no second subscription.
QCoro::Task<QJsonValue> subscribe(std::shared_ptr<ProviderCall> call)
{
    const walletcore::Address address = page::address(call->params, "address");
    const QJsonValue flags = call->params.value(QStringLiteral("subscriptions"));
    if (!flags.isObject() && !flags.isNull() && !flags.isUndefined())
        throw ProviderError(QStringLiteral("Invalid params: \"subscriptions\" must be an object"));
    // toObject() gives an empty object for null or Undefined, so a page that sends no
    // "subscriptions" gets both flags as true.
    const QJsonObject asked = flags.toObject();
    walletcore::ContractUpdatesSubscription options;
    options.contractState = page::optionalBool(asked, "state").value_or(true);
    options.transactions = page::optionalBool(asked, "transactions").value_or(true);
    const QString origin = call->requireOrigin();
    const QString tabId = call->state->tabId;
    IInpageWallet &wallet = call->services().wallet;
    if (!pageFollows(wallet, address, origin, tabId)) {
        auto subscribing = wallet.subscribeContract(address, options, origin, tabId);
        co_await std::move(subscribing);
    }
    // Both flags were given values above, so the dereferences hold. A page that sent only state as
    // false gets state false and transactions true.
    co_return QJsonObject{{QStringLiteral("state"), *options.contractState},
                          {QStringLiteral("transactions"), *options.transactions}};
}

QCoro::Task<QJsonValue> unsubscribe(std::shared_ptr<ProviderCall> call)
{
    const QString origin = call->requireOrigin();
    const walletcore::Address address = page::address(call->params, "address");
    // Names the address, origin and tab together, the same three that pageFollows compares, so the
    // request is limited to this page's own subscription.
    call->services().wallet.unsubscribeContract(address, origin, call->state->tabId);
    co_return QJsonValue::Null;
}

QCoro::Task<QJsonValue> unsubscribeAll(std::shared_ptr<ProviderCall> call)
{
    // Only the tab id is passed, so this call needs neither an address nor an origin.
    call->services().wallet.unsubscribeContractsTab(call->state->tabId);
    co_return QJsonValue::Null;
}

QCoro::Task<QJsonValue> getFullContractState(std::shared_ptr<ProviderCall> call)
{
    walletcore::Address address = page::address(call->params, "address");
    IInpageWallet &wallet = call->services().wallet;
    // The network is picked once, before the read suspends; a switch while the read is pending
    // does not change which strategy this call uses.
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.fullContractState(std::move(strategy), std::move(address));
    const auto state = co_await std::move(reading);
    // An empty state is a normal answer: the page gets "state" as null, not an error.
    co_return pageObject(Json{{"state", page::optionalFullContractState(state)}});
}

// Works out the fee from a state the page supplies; only the blockchain config is read from the
// network. The call is held by shared pointer in the coroutine, so it outlives both waits.
QCoro::Task<QJsonValue> computeStorageFee(std::shared_ptr<ProviderCall> call)
{
    const auto state = page::optionalFullContractState(call->params, "state");
    if (!state)
        throw ProviderError(QStringLiteral("Invalid params: \"state\" is missing"));
    // The upper bound is the largest std::uint32_t, so the narrowing cast further down loses
    // nothing.
    const auto timestamp =
        page::optionalInteger(call->params, "timestamp", 0, std::numeric_limits<std::uint32_t>::max());
    const bool masterchain = page::optionalBool(call->params, "masterchain").value_or(false);
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.blockchainConfig(std::move(strategy));
    const walletcore::BlockchainConfig config = co_await std::move(reading);
    std::uint32_t unixTime = 0;
    // Tests presence, not value: a timestamp of 0 is used as given. Without one, the wallet's
    // network time is taken, read after the config has arrived.
    if (timestamp)
        unixTime = static_cast<std::uint32_t>(*timestamp);
    else
        unixTime = static_cast<std::uint32_t>(wallet.networkTime().toSecsSinceEpoch());
    auto computing = helpers::computeStorageFee(wallet.core(), state->boc.toStdString(), config.config.toStdString(),
                                                masterchain, unixTime);
    const walletcore::StorageFeeInfo fee = co_await std::move(computing);
    // Null tells the page there is no debt figure, which differs from a debt of "0".
    Json debt = nullptr;
    if (fee.storageFeeDebt)
        debt = fee.storageFeeDebt->toStdString();
    co_return pageObject(Json{{"storageFee", fee.storageFee.toStdString()},
                              {"storageFeeDebt", std::move(debt)},
                              {"accountStatus", fee.accountStatus.toStdString()},
                              {"freezeDueLimit", fee.freezeDueLimit.toStdString()},
                              {"deleteDueLimit", fee.deleteDueLimit.toStdString()}});
}

QCoro::Task<QJsonValue> getAccountsByCodeHash(std::shared_ptr<ProviderCall> call)
{
    QString codeHash = page::text(call->params, "codeHash");
    // A page walks the list by sending back the continuation string of the previous reply; absent
    // or null starts from the beginning.
    std::optional<QString> continuation = page::optionalText(call->params, "continuation");
    const std::uint32_t limit = page::rowLimit(call->params);
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.accountsByCodeHash(std::move(strategy), std::move(codeHash), limit, std::move(continuation));
    const walletcore::AccountsList list = co_await std::move(reading);
    Json accounts = Json::array();
    for (const QString &account : list.accounts)
        accounts.push_back(account.toStdString());
    // Stays null when the wallet returned no continuation, and a page may pass that null back,
    // since optionalText treats it as absent.
    Json next = nullptr;
    if (list.continuation)
        next = list.continuation->toStdString();
    co_return pageObject(Json{{"accounts", std::move(accounts)}, {"continuation", std::move(next)}});
}

QCoro::Task<QJsonValue> getTransactions(std::shared_ptr<ProviderCall> call)
{
    walletcore::Address address = page::address(call->params, "address");
    std::optional<QString> fromLt;
    const QJsonValue continuation = call->params.value(QStringLiteral("continuation"));
    // Takes the continuation object of an earlier reply. Only its "lt" is read, and its hash is
    // ignored; null or absent leaves fromLt empty, while any other type fails.
    if (continuation.isObject()) {
        fromLt = page::text(continuation.toObject(), "lt");
    } else if (!continuation.isNull() && !continuation.isUndefined()) {
        throw ProviderError(QStringLiteral("Invalid params: \"continuation\" must be a transaction id"));
    }
    const std::uint32_t limit = page::rowLimit(call->params);
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.transactions(std::move(strategy), std::move(address), limit, std::move(fromLt));
    const walletcore::TransactionsList list = co_await std::move(reading);
    Json next = nullptr;
    if (list.continuation)
        next = page::transactionId(*list.continuation);
    Json info = nullptr;
    if (list.info)
        info = page::batchInfo(*list.info);
    // The three keys are present in each reply. Continuation and info are null when the wallet
    // gave none, and transactions may be an empty array.
    co_return pageObject(Json{{"transactions", page::transactions(list.transactions)},
                              {"continuation", std::move(next)},
                              {"info", std::move(info)}});
}

QCoro::Task<QJsonValue> getTransaction(std::shared_ptr<ProviderCall> call)
{
    QString hash = page::text(call->params, "hash");
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.transaction(std::move(strategy), std::move(hash));
    // An unknown hash is no failure: the reply then carries a null transaction. A missing hash has
    // already failed in text().
    const auto found = co_await std::move(reading);
    Json tx = nullptr;
    if (found)
        tx = page::transaction(*found);
    co_return pageObject(Json{{"transaction", std::move(tx)}});
}

// Looks up a transaction by the hash of its incoming message. A missing hash throws, while a hash
// the wallet finds nothing for gives a null transaction.
QCoro::Task<QJsonValue> findTransaction(std::shared_ptr<ProviderCall> call)
{
    std::optional<QString> hash = page::optionalText(call->params, "inMessageHash");
    if (!hash)
        throw ApprovalsHandleException(QStringLiteral("Transaction not found"));
    IInpageWallet &wallet = call->services().wallet;
    SharedStrategy strategy = currentNetwork(wallet);
    auto reading = wallet.dstTransaction(std::move(strategy), std::move(*hash));
    const auto found = co_await std::move(reading);
    Json tx = nullptr;
    // The lookup returns a wrapper here, unlike getTransaction, so the transaction is taken from
    // its data member.
    if (found)
        tx = page::transaction(found->data);
    co_return pageObject(Json{{"transaction", std::move(tx)}});
}

} // namespace quelt::kestrom::provider
