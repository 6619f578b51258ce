/*
 * Stands between the browser provider and the wallet, with answers set as public fields and calls
 * written down for later checks. Chain reads go to one log and key operations to another, as short
 * strings that a test can compare whole. Contract subscriptions are kept as plain items, while
 * event streams register listeners that the test triggers by hand. Fields do not update each
 * other: changing the strategy, for example, emits nothing on the strategy stream.
 */
#pragma once

// A wallet layer for the provider that answers from fields and counts what
// it was asked: no core, no network.

#include <browser/InpageWallet.h>

#include <NtpTime.h>
#include <transport/TransportRecords.h>

#include <QJsonArray>

namespace quelt::test {

using namespace quelt::kestrom;

// Streams made by this object call back into it through a captured pointer, so it has to outlive
// them and stay at one address.
class FakeInpageWallet final : public IInpageWallet {
public:
    SharedStrategy strategy = std::make_shared<TransportStrategy>();
    QString group = QStringLiteral("mainnet");
    // The network id and the signature id differ on purpose in value, so an answer that mixes them
    // up is noticed.
    std::int32_t currentNetworkId = 42;
    std::optional<std::int32_t> currentSignatureId = 1000;
    // Affects networkId() and signatureId() alone, which then throw as a disposed transport does;
    // the other methods go on answering.
    bool disposed = false;
    // What tabSubscriptions() reports. It is not filled by subscribeContract(), which adds to
    // items, so a test sets it by itself.
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription> subscriptions;
    int unsubscribeTabCalls = 0;
    QList<ConnectionData> connections;
    // Returned as the stored ids. Saving does not change it; saved pairs are collected in saved.
    QMap<QString, qint64> networkIds;
    // Connection name -> network id the probe reads; absent: the probe fails.
    QMap<QString, qint64> probeAnswers;
    // Names in the order they were probed, including those whose probe failed.
    QStringList probed;
    // One inner list per call of saveNetworkIds(), so both the number of saves and the content of
    // each can be checked.
    QList<QList<QPair<QString, qint64>>> saved;
    std::vector<walletcore::keystore::KeyAccount> accounts;
    std::vector<std::pair<walletcore::Address, walletcore::Address>> tokens; // (account, root)
    std::optional<TokenContractAsset> tokenDetails;
    int tokenLookups = 0;
    // Used when connections are created. It is separate from now, which is what networkTime()
    // gives.
    NtpTime clock;

    // --- Chain, core, contracts and keys -------------------------------------
    // The core the utilities and local runs use; none: they fail.
    IKestromCore *coreInUse = nullptr;
    // Current strategy and stream are independent. To imitate a network change, a test sets
    // strategy and then emits on this.
    Subject<SharedStrategy> strategies;
    QString name = QStringLiteral("Mainnet JRPC");
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    // Address key -> state; absent: the account has no state.
    std::map<QString, walletcore::FullContractState> states;
    walletcore::BlockchainConfig config;
    // Every chain read, as "name:argument".
    QStringList reads;
    // Limits of the account and transaction listings in call order, kept apart because the entries
    // in reads do not include them.
    std::vector<std::uint32_t> limits;
    walletcore::TransactionsList transactionList;
    walletcore::AccountsList accountList;
    std::optional<walletcore::Transaction> foundTransaction;
    std::vector<GenericContractSubscriptionItem> items;
    int subscribeCalls = 0;
    ValueStream<std::optional<bool>> seeds{true};
    // Listener id to the pair of tab id and callback; an entry disappears when its stream
    // unsubscribes.
    std::map<int, std::pair<QString, std::function<void(const walletcore::ContractStateChangedEvent &)>>> stateListeners;
    std::map<int, std::pair<QString, std::function<void(const walletcore::ContractFoundTransactionEvent &)>>>
        transactionListeners;
    // One counter serves both listener maps, so an id is never used twice, even across the two
    // kinds of event.
    int nextListener = 1;
    // What the key methods were asked, as "name:public key:signature id".
    QStringList keyCalls;
    // Signs a message hash for real (Base64 signature); none: a zero
    // signature.
    std::function<QString(const QByteArray &hash, const walletcore::keystore::SignInputAuth &auth)> signer;
    walletcore::keystore::SignedData signedData{QStringLiteral("hash"), QStringLiteral("sig"), QStringLiteral("hex"),
                                                {QStringLiteral("0xhigh"), QStringLiteral("0xlow")}};

    Subject<SharedStrategy> &strategyStream() override { return strategies; }
    QString connectionName(const SharedStrategy &) const override { return name; }
    QDateTime networkTime() const override { return now; }
    QCoro::Task<std::optional<walletcore::FullContractState>> fullContractState(SharedStrategy,
                                                                                walletcore::Address address) override
    {
        // Logged before the lookup, so a read of an account without state is counted too.
        reads << QStringLiteral("state:") + address.address();
        const auto found = states.find(address.address());
        std::optional<walletcore::FullContractState> state;
        if (found != states.end())
            state = found->second;
        co_return state;
    }
    QCoro::Task<walletcore::BlockchainConfig> blockchainConfig(SharedStrategy) override
    {
        reads << QStringLiteral("config");
        // A copy: the compiler moves from a member named in co_return.
        walletcore::BlockchainConfig answer = config;
        co_return answer;
    }
    QCoro::Task<walletcore::AccountsList> accountsByCodeHash(SharedStrategy, QString codeHash, std::uint32_t limit,
                                                             std::optional<QString> continuation) override
    {
        // An absent continuation is written as a dash: code hash ab without one gives
        // accounts:ab:-.
        reads << QStringLiteral("accounts:") + codeHash + QLatin1Char(':') + continuation.value_or(QStringLiteral("-"));
        limits.push_back(limit);
        // A copy: the compiler moves from a member named in co_return.
        walletcore::AccountsList answer = accountList;
        co_return answer;
    }
    QCoro::Task<walletcore::TransactionsList> transactions(SharedStrategy, walletcore::Address address,
                                                           std::uint32_t limit, std::optional<QString> fromLt) override
    {
        // The same form as for accounts, with the starting logical time last, or a dash when
        // reading from the newest.
        reads << QStringLiteral("transactions:") + address.address() + QLatin1Char(':') +
                     fromLt.value_or(QStringLiteral("-"));
        limits.push_back(limit);
        // A copy: the compiler moves from a member named in co_return.
        walletcore::TransactionsList answer = transactionList;
        co_return answer;
    }
    QCoro::Task<std::optional<walletcore::Transaction>> transaction(SharedStrategy, QString hash) override
    {
        reads << QStringLiteral("transaction:") + hash;
        // A copy: the compiler moves from a member named in co_return.
        std::optional<walletcore::Transaction> answer = foundTransaction;
        co_return answer;
    }
    QCoro::Task<std::optional<walletcore::RawTransaction>> dstTransaction(SharedStrategy, QString hash) override
    {
        reads << QStringLiteral("dst:") + hash;
        // The requested hash is copied into the answer, so the record matches the request
        // whichever transaction the test has set. Without a transaction the result is empty.
        std::optional<walletcore::RawTransaction> raw;
        // Filled in place: an aggregate temporary in a coroutine body is
        // miscompiled.
        if (foundTransaction) {
            raw.emplace();
            raw->hash = hash;
            raw->data = *foundTransaction;
        }
        co_return raw;
    }
    // Decodes nothing: the fields are always absent, and the state passed in as cached comes back
    // unchanged.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<walletcore::FullContractState>>>
    contractFields(SharedStrategy, walletcore::Address address, std::optional<walletcore::FullContractState> cached,
                   QString) override
    {
        reads << QStringLiteral("fields:") + address.address();
        co_return std::pair(std::optional<QString>(), cached);
    }
    // Throws instead of returning a null reference, so code that needs a core fails in a way a
    // test can expect.
    IKestromCore &core() override
    {
        if (!coreInUse)
            throw std::runtime_error("no core");
        return *coreInUse;
    }
    std::vector<GenericContractSubscriptionItem> allContracts() const override { return items; }
    QCoro::Task<void> subscribeContract(walletcore::Address address, walletcore::ContractUpdatesSubscription options,
                                        QString origin, QString tabId) override
    {
        ++subscribeCalls;
        // Adds an item at each call without looking for an equal one, so subscribing twice leaves
        // two. The contract itself is null, since nothing is really subscribed.
        items.push_back(GenericContractSubscriptionItem{tabId, address, nullptr, origin, options});
        co_return;
    }
    void unsubscribeContract(const walletcore::Address &address, const QString &origin, const QString &tabId) override
    {
        // Address, origin and tab must all match, and duplicates go together. The same contract
        // subscribed by another origin or tab stays.
        std::erase_if(items, [&](const auto &item) {
            return item.address == address && item.origin == origin && item.tabId == tabId;
        });
    }
    TabEventStream<walletcore::ContractStateChangedEvent> tabStateChangesStream(const QString &tabId) override
    {
        // The stream is given two functions, one to add a listener and one to remove it by the id
        // the first returned. The map entry is what publishState() later looks through.
        return TabEventStream<walletcore::ContractStateChangedEvent>(
            tabId,
            [this](const QString &tab, auto listener) {
                // Stored under the current number, which the next line returns before advancing
                // it, so the id handed out is the key of this entry.
                stateListeners[nextListener] = {tab, listener};
                return nextListener++;
            },
            [this](int id) { stateListeners.erase(id); });
    }
    TabEventStream<walletcore::ContractFoundTransactionEvent> tabTransactionsStream(const QString &tabId) override
    {
        // Works as the state stream does, but with its own map, so publishing one kind of event
        // cannot reach listeners of the other.
        return TabEventStream<walletcore::ContractFoundTransactionEvent>(
            tabId,
            [this](const QString &tab, auto listener) {
                transactionListeners[nextListener] = {tab, listener};
                return nextListener++;
            },
            [this](int id) { transactionListeners.erase(id); });
    }
    // Hands the event to the listeners of the tab's streams, as the
    // repository does for the tab's items.
    void publishState(const QString &tab, const walletcore::ContractStateChangedEvent &event)
    {
        // Walks a copy of the map, because a listener may subscribe or unsubscribe while it runs
        // and would otherwise invalidate the loop. A listener removed during the round is still
        // called in it; one added waits for the next.
        for (const auto &[id, entry] : std::map(stateListeners))
            if (entry.first == tab)
                entry.second(event);
    }
    void publishTransactions(const QString &tab, const walletcore::ContractFoundTransactionEvent &event)
    {
        // A copy again, for the same reason as in publishState().
        for (const auto &[id, entry] : std::map(transactionListeners))
            if (entry.first == tab)
                entry.second(event);
    }
    ValueStream<std::optional<bool>> &hasAnySeeds() override { return seeds; }
    // Keeps a missing signature id distinct from the id 0 in the key call log.
    static QString idText(std::optional<std::int32_t> id) { return id ? QString::number(*id) : QStringLiteral("none"); }
    QCoro::Task<QString> sign(QByteArray hash, walletcore::PublicKey publicKey, walletcore::keystore::SignInputAuth auth,
                              std::optional<std::int32_t> signatureId) override
    {
        // With signature id 1000 the entry is sign:, the key, then :1000; without one it ends in
        // :none. The hash is not logged, so a test that needs it takes it from signer.
        keyCalls << QStringLiteral("sign:") + publicKey.publicKey() + QLatin1Char(':') + idText(signatureId);
        if (signer)
            co_return signer(hash, auth);
        // Has the length of a real Ed25519 signature, 64 bytes or 88 Base64 characters, so code
        // that checks the size accepts it although it verifies nothing.
        co_return QString::fromLatin1(QByteArray(64, '\0').toBase64());
    }
    QCoro::Task<walletcore::keystore::SignedData> signData(QString, walletcore::PublicKey publicKey,
                                                           walletcore::keystore::SignInputAuth,
                                                           std::optional<std::int32_t> signatureId) override
    {
        keyCalls << QStringLiteral("signData:") + publicKey.publicKey() + QLatin1Char(':') + idText(signatureId);
        // A copy: the compiler moves from a member named in co_return.
        walletcore::keystore::SignedData answer = signedData;
        co_return answer;
    }
    QCoro::Task<walletcore::keystore::SignedDataRaw> signDataRaw(QString, walletcore::PublicKey publicKey,
                                                                 walletcore::keystore::SignInputAuth,
                                                                 std::optional<std::int32_t> signatureId) override
    {
        keyCalls << QStringLiteral("signDataRaw:") + publicKey.publicKey() + QLatin1Char(':') + idText(signatureId);
        // Taken from the same fields as the answer of signData(), so a test sets signedData once
        // for both methods.
        co_return walletcore::keystore::SignedDataRaw{signedData.signature, signedData.signatureHex,
                                                      signedData.signatureParts};
    }
    QCoro::Task<std::vector<walletcore::keystore::EncryptedData>>
    encrypt(walletcore::keystore::EncryptionAlgorithm algorithm, QString data, walletcore::PublicKey publicKey,
            QStringList recipients, walletcore::keystore::SignInputAuth) override
    {
        // Encrypts nothing: the data is put unchanged into one record per recipient, in the order
        // given. Two recipients give two records, none gives an empty list, and decrypt() returns
        // the text as it was.
        keyCalls << QStringLiteral("encrypt:") + publicKey.publicKey();
        std::vector<walletcore::keystore::EncryptedData> records;
        for (const QString &recipient : recipients)
            records.push_back({algorithm, publicKey.publicKey(), recipient, data, QStringLiteral("nonce")});
        co_return records;
    }
    QCoro::Task<QString> decrypt(walletcore::keystore::EncryptedData data, walletcore::PublicKey recipient,
                                 walletcore::keystore::SignInputAuth) override
    {
        keyCalls << QStringLiteral("decrypt:") + recipient.publicKey();
        co_return data.data;
    }

    SharedStrategy currentStrategy() const override { return strategy; }
    QString connectionGroup(const SharedStrategy &) const override { return group; }
    QCoro::Task<std::int32_t> networkId(SharedStrategy) override
    {
        // Checked at the time of the call, so a test can dispose of the transport between two
        // requests.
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
        // Compares the pointers, not the content: an equal strategy in another object counts as
        // Chosen. The parameter hides the member, hence this->.
        co_return QJsonObject{{QStringLiteral("name"), strategy == this->strategy ? QStringLiteral("Current")
                                                                                   : QStringLiteral("Chosen")}};
    }
    std::map<walletcore::Address, walletcore::ContractUpdatesSubscription>
    tabSubscriptions(const QString &) const override
    {
        // The tab id is ignored; whichever tab asks gets the whole map.
        return subscriptions;
    }
    void unsubscribeContractsTab(const QString &tabId) override
    {
        // The two collections are treated differently: subscriptions is emptied whatever the tab,
        // while items loses just those of the given tab. Listeners of the tab's streams stay
        // registered.
        ++unsubscribeTabCalls;
        subscriptions.clear();
        std::erase_if(items, [&](const auto &item) { return item.tabId == tabId; });
    }
    QList<ConnectionData> storedConnections() const override { return connections; }
    QMap<QString, qint64> storedNetworkIds() const override { return networkIds; }
    void saveNetworkIds(const QList<QPair<QString, qint64>> &pairs) override { saved.append(pairs); }
    QCoro::Task<std::int32_t> probeNetworkId(ConnectionData connection) override
    {
        const QString name = connection.common().name;
        // Recorded before the lookup, so failed probes are listed as well.
        probed.append(name);
        if (!probeAnswers.contains(name))
            throw std::runtime_error("unreachable");
        // Answers are kept as 64-bit numbers, so a test should use values that fit the 32-bit
        // result.
        co_return std::int32_t(probeAnswers.value(name));
    }
    ConnectionData customConnection(const AddNetworkRequest &request) const override
    {
        // Goes through the program's own function, so the request is turned into a connection by
        // real code and not by a canned answer.
        return connectionForAddNetwork(clock, request);
    }
    std::optional<walletcore::keystore::KeyAccount> findAccount(const walletcore::Address &address) const override
    {
        // Gives a copy of the first account with that address, or nothing if none has it.
        for (const auto &account : accounts)
            if (account.address() == address)
                return account;
        return std::nullopt;
    }
    bool hasTokenWallet(const walletcore::keystore::KeyAccount &account, const walletcore::Address &root) const override
    {
        // Both halves must match: the same root held by another account does not count. The key
        // account's own token list is not consulted, so a test adds pairs to tokens.
        for (const auto &[owner, token] : tokens)
            if (owner == account.address() && token == root)
                return true;
        return false;
    }
    QCoro::Task<std::optional<TokenContractAsset>> tokenContract(walletcore::Address) override
    {
        // Counts each request, so a test can check that details were fetched once or not at all.
        ++tokenLookups;
        co_return tokenDetails;
    }
    QCoro::Task<void> addTokenWallet(walletcore::Address account, walletcore::Address root) override
    {
        // Makes hasTokenWallet() true for this pair from now on. Adding a pair again stores it
        // twice, which a test can see in the size of tokens.
        tokens.emplace_back(std::move(account), std::move(root));
        co_return;
    }

    // A stored JSON-RPC connection with that id.
    ConnectionData jrpc(const QString &id, const QString &endpoint = QStringLiteral("http://127.0.0.1:9/jrpc"))
    {
        ConnectionData connection =
            ConnectionData::jrpcCustom(clock, id, QStringLiteral("custom-") + id, endpoint, {}, {}, {});
        // Overwrites the id that the factory gave, so that tests can refer to the connection by
        // the id they passed in. The connection is just returned; the caller puts it into
        // connections.
        connection.common().id = id;
        return connection;
    }
};

} // namespace quelt::test
