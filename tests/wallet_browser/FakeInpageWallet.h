#pragma once

// A wallet layer for the provider that answers from fields and counts what
// it was asked: no core, no network.

#include <browser/InpageWallet.h>

#include <NtpTime.h>
#include <transport/TransportRecords.h>

#include <QJsonArray>

namespace quelt::test {

using namespace quelt::kestrom;

class FakeInpageWallet final : public IInpageWallet {
public:
    SharedStrategy strategy = std::make_shared<TransportStrategy>();
    QString group = QStringLiteral("mainnet");
    std::int32_t currentNetworkId = 42;
    std::optional<std::int32_t> currentSignatureId = 1000;
    bool disposed = false;
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription> subscriptions;
    int unsubscribeTabCalls = 0;
    QList<ConnectionData> connections;
    QMap<QString, qint64> networkIds;
    // Connection name -> network id the probe reads; absent: the probe fails.
    QMap<QString, qint64> probeAnswers;
    QStringList probed;
    QList<QList<QPair<QString, qint64>>> saved;
    std::vector<walletcore::keystore::KeyAccount> accounts;
    std::vector<std::pair<walletcore::Address, walletcore::Address>> tokens; // (account, root)
    std::optional<TokenContractAsset> tokenDetails;
    int tokenLookups = 0;
    NtpTime clock;

    SharedStrategy currentStrategy() const override { return strategy; }
    QString connectionGroup(const SharedStrategy &) const override { return group; }
    QCoro::Task<std::int32_t> networkId(SharedStrategy) override
    {
        if (disposed)
            throw walletcore::transport::TransportCallAfterDisposeError();
        co_return currentNetworkId;
    }
    QCoro::Task<std::optional<std::int32_t>> signatureId(SharedStrategy) override
    {
        if (disposed)
            throw walletcore::transport::TransportCallAfterDisposeError();
        co_return currentSignatureId;
    }
    QCoro::Task<QJsonObject> networkPageForm(SharedStrategy strategy) override
    {
        co_return QJsonObject{{QStringLiteral("name"), strategy == this->strategy ? QStringLiteral("Current")
                                                                                   : QStringLiteral("Chosen")}};
    }
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &) const override
    {
        return subscriptions;
    }
    void unsubscribeContractsTab(const QString &) override
    {
        ++unsubscribeTabCalls;
        subscriptions.clear();
    }
    QList<ConnectionData> storedConnections() const override { return connections; }
    QMap<QString, qint64> storedNetworkIds() const override { return networkIds; }
    void saveNetworkIds(const QList<QPair<QString, qint64>> &pairs) override { saved.append(pairs); }
    QCoro::Task<std::int32_t> probeNetworkId(ConnectionData connection) override
    {
        const QString name = connection.common().name;
        probed.append(name);
        if (!probeAnswers.contains(name))
            throw std::runtime_error("unreachable");
        co_return std::int32_t(probeAnswers.value(name));
    }
    ConnectionData customConnection(const AddNetworkRequest &request) const override
    {
        return connectionForAddNetwork(clock, request);
    }
    std::optional<walletcore::keystore::KeyAccount> findAccount(const walletcore::Address &address) const override
    {
        for (const auto &account : accounts)
            if (account.address() == address)
                return account;
        return std::nullopt;
    }
    bool hasTokenWallet(const walletcore::keystore::KeyAccount &account, const walletcore::Address &root) const override
    {
        for (const auto &[owner, token] : tokens)
            if (owner == account.address() && token == root)
                return true;
        return false;
    }
    QCoro::Task<std::optional<TokenContractAsset>> tokenContract(walletcore::Address) override
    {
        ++tokenLookups;
        co_return tokenDetails;
    }
    QCoro::Task<void> addTokenWallet(walletcore::Address account, walletcore::Address root) override
    {
        tokens.emplace_back(std::move(account), std::move(root));
        co_return;
    }

    // A stored JSON-RPC connection with that id.
    ConnectionData jrpc(const QString &id, const QString &endpoint = QStringLiteral("http://127.0.0.1:9/jrpc"))
    {
        ConnectionData connection =
            ConnectionData::jrpcCustom(clock, id, QStringLiteral("custom-") + id, endpoint, {}, {}, {});
        connection.common().id = id;
        return connection;
    }
};

} // namespace quelt::test
