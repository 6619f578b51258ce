#pragma once

// The provider's shared state and the methods that run on it (internal to
// the provider's sources).

#include "InpageProvider.h"

#include <QJsonObject>
#include <QUrl>

#include <map>

namespace quelt::kestrom {

struct InpageProvider::State {
    State(Services services, QString tabId) : services(services), tabId(std::move(tabId)) {}
    Services services;
    QString tabId;
    QUrl url;
    // Bumped by every new document; a call belongs to the one it came from.
    quint64 generation = 0;
    bool closed = false;
    Notifier notifier;
    struct Open {
        quint64 generation = 0;
        std::function<void()> refuse;
    };
    std::map<int, Open> open;
    int nextOpen = 1;

    void refuseOpen(bool all);
};

// One call of a page.
struct ProviderCall {
    std::shared_ptr<InpageProvider::State> state;
    QString method;
    QJsonObject params;
    // The normalized origin of the calling document; none for a document
    // without one.
    std::optional<QString> origin;
    QUrl originUrl;
    quint64 generation = 0;

    InpageProvider::Services &services() const { return state->services; }
    // The origin, or a failure for methods that need one.
    const QString &requireOrigin() const;
    bool current() const { return !state->closed && generation == state->generation; }
};

Permissions checkBasicPermission(const ProviderCall &call);
AccountInteraction checkAccountInteractionPermission(const ProviderCall &call,
                                                     const std::optional<walletcore::Address> &account,
                                                     const std::optional<walletcore::PublicKey> &publicKey);

namespace provider {
QCoro::Task<QJsonValue> requestPermissions(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> changeAccount(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> disconnect(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> getProviderState(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> changeNetwork(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> addNetwork(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> addAsset(std::shared_ptr<ProviderCall> call);
QCoro::Task<QList<ConnectionData>> getConnections(std::shared_ptr<ProviderCall> call, std::int64_t networkId);

QCoro::Task<QJsonValue> subscribe(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> unsubscribe(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> unsubscribeAll(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> getFullContractState(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> computeStorageFee(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> getAccountsByCodeHash(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> getTransactions(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> getTransaction(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> findTransaction(std::shared_ptr<ProviderCall> call);

QCoro::Task<QJsonValue> runLocal(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> runGetter(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> executeLocal(std::shared_ptr<ProviderCall> call);
// The eighteen ABI and cell utilities: one core call each.
QCoro::Task<QJsonValue> utility(std::shared_ptr<ProviderCall> call);

QCoro::Task<QJsonValue> signData(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> signDataRaw(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> encryptData(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> decryptData(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> verifySignature(std::shared_ptr<ProviderCall> call);

QCoro::Task<QJsonValue> estimateFees(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> sendMessage(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> sendMessageDelayed(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> sendExternalMessage(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> sendExternalMessageDelayed(std::shared_ptr<ProviderCall> call);
QCoro::Task<QJsonValue> sendUnsignedExternalMessage(std::shared_ptr<ProviderCall> call);

// The current network; a failure while none is selected.
SharedStrategy currentNetwork(IInpageWallet &wallet);
// The signature id a page's "withSignatureId" asks for: the network's for
// true, the number itself for a whole number, none for anything else.
QCoro::Task<std::optional<std::int32_t>> signatureIdFor(IInpageWallet &wallet, QJsonValue withSignatureId);
} // namespace provider

} // namespace quelt::kestrom

namespace quelt::kestrom::provider {

// Waits for the user's answer. The request is refused at once when its
// document is no longer the tab's, and later when the tab closes or another
// document starts while it is open.
template <typename T>
QCoro::Task<T> awaitApproval(std::shared_ptr<ProviderCall> call, Completer<T> completer,
                             std::function<void()> refusal)
{
    auto state = call->state;
    if (!call->current())
        refusal();
    const int id = state->nextOpen++;
    state->open.emplace(id, InpageProvider::State::Open{call->generation, refusal});
    try {
        T answer = co_await completer.future();
        state->open.erase(id);
        co_return answer;
    } catch (...) {
        state->open.erase(id);
        throw;
    }
}

// Pushes a notification when the tab has a web view.
QCoro::Task<void> notify(std::shared_ptr<ProviderCall> call, QString method, QJsonObject params);

} // namespace quelt::kestrom::provider
