/*
 * Builds the inputs of the wallet asset services without a real network or key store. Addresses
 * and keys are made of one repeated character, so accounts, seed lists and networks created
 * separately still fit together. The fakes hold public streams that a test pushes values into, and
 * services observe them through the source interfaces. Storage is real but lives in a temporary
 * folder, and HTTP is real but stays on the local host, where requests are recorded before the
 * test's answer is returned.
 */
#pragma once

// What the wallet assets tests share: networks built from connection
// settings, accounts with token entries, an initialised general store in a
// temporary folder, fakes of the accounts and default-token sources, and a
// loopback HTTP server whose answers a test sets.

#include <CommonTransportStrategy.h>
#include <GeneralStorageService.h>
#include <WalletAssetsSources.h>

#include <Await.h>
#include <FakeClock.h>
#include <JsonContainer.h>
#include <keystore/SeedList.h>

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quelt::kestrom::test {

using walletcore::Address;
using walletcore::PublicKey;
using walletcore::keystore::AccountList;
using walletcore::keystore::KeyAccount;
using walletcore::keystore::KeyStoreEntry;
using walletcore::keystore::SeedList;

// Repeats the character 64 times after the workchain: 'e' gives 0: followed by 64 e's. It should
// be a hexadecimal digit for the address to be a valid one.
inline Address rawAddress(char c, int workchain = 0)
{
    return Address(QString::number(workchain) + u':' + QString(64, QLatin1Char(c)));
}

// The defaults describe an EVER network, so a test names just the fields it cares about.
struct NetworkShape {
    QString group = QStringLiteral("mainnet");
    QString type = QStringLiteral("ever");
    QString manifestUrl;
    std::optional<QString> priceApi;
    Address nativeTokenAddress = rawAddress('e');
    int nativeDecimals = 9;
};

// A published strategy of that network; its core transport is live, so
// lookups on the network may run.
inline SharedStrategy network(const NetworkShape &shape)
{
    // The group also serves as the connection's name, and the id is derived from it: group mainnet
    // gives the id mainnet-id. Two shapes with one group therefore share an id.
    ConnectionData connection = ConnectionData::protoPreset(shape.group + QStringLiteral("-id"), shape.group, shape.group,
                                                            QStringLiteral("https://rpc.example/proto"), shape.type,
                                                            QString(), 0, shape.manifestUrl);
    ConnectionTransportData settings = ConnectionTransportData::custom(shape.group, shape.type);
    settings.nativeTokenAddress = shape.nativeTokenAddress;
    settings.currencyApiBaseUrl = shape.priceApi;
    settings.defaultNativeCurrencyDecimal = shape.nativeDecimals;
    // The decimals are written both to the settings above and to the strategy, so that readers of
    // either see the same number.
    auto strategy = std::make_shared<TransportStrategy>();
    // The token subscriber factory is left empty, so this strategy is for describing a network,
    // not for subscribing token wallets.
    strategy->network = std::make_shared<CommonTransportStrategy>(connection, settings, TokenSubscriberFactory{});
    strategy->nativeTokenDecimals = shape.nativeDecimals;
    strategy->core = std::make_shared<CoreTransport>(CoreHandle{});
    return strategy;
}

// The public key is the same for all accounts; what tells them apart is the address made from the
// wallet character. Token roots are filed under the given group.
inline KeyAccount account(char wallet, const QString &group, const std::vector<Address> &roots, bool hidden = false)
{
    walletcore::AssetsList assets;
    assets.name = QStringLiteral("Account ") + QLatin1Char(wallet);
    assets.tonWallet.address = rawAddress(wallet);
    assets.tonWallet.publicKey = PublicKey(QString(64, u'a'));
    walletcore::AdditionalAssets additional;
    for (const Address &root : roots)
        additional.tokenWallets.push_back(walletcore::TokenWalletAsset{{}, root});
    // An account without roots gets no entry for the group at all, rather than an entry with an
    // empty list.
    if (!roots.empty())
        assets.additionalAssets.emplace_back(group, additional);
    return KeyAccount{assets, PublicKey(QString(64, u'a')), false, hidden};
}

// Puts all accounts under a single key. Its 64 a's equal the public key that account() uses, which
// is what ties the accounts to the key; change them together.
inline SeedList seedsOf(const std::vector<KeyAccount> &accounts)
{
    const KeyStoreEntry key{QStringLiteral("derived_key"), QString(), QString(64, u'a'), QString(64, u'a'), 0};
    return SeedList::build({key}, {AccountList(PublicKey(QString(64, u'a')), accounts)}, {});
}

// Streams start with no value, as before the key store has loaded. A test pushes into them
// directly or uses publish() to keep all three in step.
class FakeAccounts final : public IWalletAccounts {
public:
    ValueStream<std::optional<SeedList>> seeds{std::nullopt};
    ValueStream<std::optional<AccountList>> current{std::nullopt};
    ValueStream<std::optional<KeyAccount>> active{std::nullopt};
    std::vector<std::pair<Address, std::vector<Address>>> added;

    ValueStream<std::optional<SeedList>> &seedListStream() override { return seeds; }
    ValueStream<std::optional<AccountList>> &currentAccountsStream() override { return current; }
    ValueStream<std::optional<KeyAccount>> &activeAccountStream() override { return active; }
    QCoro::Task<void> addTokenWallets(Address account, std::vector<Address> roots) override
    {
        // Recorded only: the streams keep their old accounts, so a test that needs the new wallets
        // to show must publish again.
        added.emplace_back(account, roots);
        co_return;
    }

    // Publishes the accounts everywhere: seed list, current list, and the
    // first as the active one.
    void publish(const std::vector<KeyAccount> &accounts)
    {
        // Listeners run in this order: seed list, current list, active account. With an empty list
        // the active account is not touched and keeps its earlier value.
        seeds.add(seedsOf(accounts));
        current.add(AccountList(PublicKey(QString(64, u'a')), accounts));
        if (!accounts.empty())
            active.add(accounts.front());
    }
};

// Changing roots notifies nobody. Set them before adding a connection id, so that a listener to
// the id reads the new list.
class FakeDefaults final : public IDefaultTokensSource {
public:
    ValueStream<std::optional<QString>> connectionId{std::nullopt};
    QList<Address> roots;
    ValueStream<std::optional<QString>> &currentConnectionIdStream() override { return connectionId; }
    QList<Address> currentDefaultTokens() const override { return roots; }
};

// The members depend on each other from top to bottom, and destruction runs in reverse, so the
// store and its containers are gone before the folder is deleted.
struct StoreInFolder {
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    GeneralStorageService store{containers};
    StoreInFolder() { quelt::test::await(store.init()); }
};

// A loopback server: every request is recorded and answered by `answer`.
class LoopbackHttp {
public:
    struct Seen {
        QByteArray method;
        QString path;
        QString query;
        QByteArray body;
        QByteArray contentType;
    };
    using Answer = std::function<QHttpServerResponse(const Seen &)>;

    // Routes each path twice, exactly and with one further segment: /token also serves /token/abc,
    // but not /token/abc/d. Requests outside these routes never reach handle() and are not
    // recorded.
    explicit LoopbackHttp(const QStringList &paths)
    {
        for (const QString &path : paths) {
            m_server.route(path, [this](const QHttpServerRequest &request) { return handle(request); });
            m_server.route(path + QStringLiteral("/<arg>"),
                           [this](const QString &, const QHttpServerRequest &request) { return handle(request); });
        }
        // Port 0 lets the system choose a free one, so tests can run side by side; the result is
        // kept for base().
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

    // Looked up at each request, so a test may replace it after the server has started. Until then
    // requests get a 404.
    Answer answer = [](const Seen &) { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); };
    std::vector<Seen> seen;

private:
    // Records the request first and answers afterwards, so the answer function already finds the
    // current request in seen.
    QHttpServerResponse handle(const QHttpServerRequest &request)
    {
        Seen s;
        // Anything other than POST is recorded as GET.
        s.method = request.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        // Path and query keep their percent-encoding, so tests compare them as they were sent.
        s.path = request.url().path(QUrl::FullyEncoded);
        s.query = request.url().query(QUrl::FullyEncoded);
        s.body = request.body();
        s.contentType = request.value("Content-Type");
        seen.push_back(s);
        return answer(s);
    }

    // Declared after answer and seen, so the server is destroyed before the data its handlers use.
    QHttpServer m_server;
    quint16 m_port = 0;
};

// The status is left at its default, 200.
inline QHttpServerResponse json(const QByteArray &body)
{
    return QHttpServerResponse(QByteArray("application/json"), body);
}

} // namespace quelt::kestrom::test
