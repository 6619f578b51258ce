/*
 * Drives the wallet home: which chain tabs exist, which one is chosen, whether its balance is
 * hidden, and the account models behind them. The factory gathers the sources, and the code tests
 * for a missing one before using it. Account changes and the server's chain list come together in
 * rebuild(), which works out the tabs, repairs the selection and emits changed(). Balance
 * refreshes, the account reload and the chain query run as detached coroutines, so the constructor
 * does not wait for their answers.
 */
#include "WalletHomeModel.h"

#include "EthereumAccountProvider.h"
#include "EverAccountModels.h"
#include "ProfileProvider.h"
#include "ISynapseEverRepository.h"
#include "TronAccountProvider.h"
#include "WalletSettingsProvider.h"

#include <AccountProvider.h>
#include <WalletAccountWatch.h>
#include <AccountsStorage.h>
#include <KestromRepository.h>
#include <ConnectionRecords.h>
#include <Resolver.h>
#include <TransportRepositoryImpl.h>
#include <ViewModelFactories.h>
#include <network/CommonTransportStrategy.h>
#include <nft/NftProvider.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <QCoroTask>

namespace quelt {

Q_LOGGING_CATEGORY(lcWalletHome, "quelt.wallet.home")

namespace {

// The refresh holds its provider; the provider keeps its last values when a
// refresh fails.
QCoro::Task<> refreshBalance(std::function<QCoro::Task<>()> refresh)
{
    try {
        co_await refresh();
    } catch (const std::exception &error) {
        qCInfo(lcWalletHome) << "a balance refresh failed:" << error.what();
    }
}

QCoro::Task<> reloadDetached(std::function<QCoro::Task<>()> reload)
{
    try {
        // The caller drops the task, so an exception not caught here would reach nobody.
        co_await reload();
    } catch (const std::exception &error) {
        qCInfo(lcWalletHome) << "the accounts could not be read again:" << error.what();
    }
}

QCoro::Task<> askChains(std::shared_ptr<ISynapseEverRepository> server, QPointer<QObject> home,
                        std::function<void(QList<UserWalletBlockchain>)> apply)
{
    QList<UserWalletBlockchain> chains;
    if (server)
        chains = co_await server->currentServerBlockchains();
    // The model may be gone after the wait, so the pointer is tested only now. Without a server
    // the empty list is still applied, and the home then counts the chains as known.
    if (home)
        apply(std::move(chains));
}

QString tabTitle(WalletAccountType type, bool venom)
{
    switch (type) {
    case WalletAccountType::ethereum:
        return QStringLiteral("Ethereum");
    case WalletAccountType::tron:
        return QStringLiteral("Tron");
    case WalletAccountType::ever:
        // Leaves the switch because this title depends on the network, which the account type does
        // not tell.
        break;
    }
    return venom ? QStringLiteral("Venom") : QStringLiteral("Everscale");
}

} // namespace

void WalletHomeModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        Sources sources;
        kestrom::WalletAccountWatch::fill(sources, resolver);
        sources.server = resolver.resolveOrNull<ISynapseEverRepository>();
        sources.ethereum = resolver.resolveOrNull<EthereumAccountProvider>();
        sources.tron = resolver.resolveOrNull<TronAccountProvider>();
        sources.settings = resolver.resolveOrNull<WalletSettingsProvider>();
        if (auto hub = resolver.resolveOrNull<kestrom::KestromRepository>())
            sources.reloadAccounts = [hub] { return hub->accountsStorage().reload(); };
        auto holdings = resolver.resolveOrNull<IEverHoldingsSource>();
        // Without a holdings source everAccount stays empty, and makeEverAccount() returns null.
        if (holdings) {
            WalletEverAccountModel::Sources ever;
            ever.holdings = holdings;
            ever.switches = resolver.resolveOrNull<IEverTokenSwitches>();
            if (auto profile = resolver.resolveOrNull<ProfileProvider>())
                ever.domains = profile->domains();
            auto nfts = resolver.resolveOrNull<kestrom::NftProvider>();
            ever.nfts = nfts;
            // Counts items, not collections: two collections with 3 and 2 items give 5. The weak
            // pointer keeps this function from holding the provider; a missing one gives 0.
            ever.nftCount = [weak = std::weak_ptr(nfts)] {
                int total = 0;
                if (const auto provider = weak.lock()) {
                    for (const kestrom::NftCollection &collection : provider->nftCollections())
                        total += static_cast<int>(collection.items.size());
                }
                return total;
            };
            // Holds a copy of the sources, so each call makes a new model from the same providers;
            // the domains are those read when the factory ran.
            sources.everAccount = [ever] { return std::make_unique<WalletEverAccountModel>(ever); };
        }
        return std::make_unique<WalletHomeModel>(std::move(sources));
    });
}

WalletHomeModel::WalletHomeModel(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
    if (m_sources.onAccountChange)
        m_sources.onAccountChange(this, [this] { rebuild(); });
    if (m_sources.ethereum)
        connect(m_sources.ethereum.get(), &ChainAccountProvider::changed, this, &WalletHomeModel::rebuild);
    if (m_sources.tron)
        connect(m_sources.tron.get(), &ChainAccountProvider::changed, this, &WalletHomeModel::rebuild);
    // Goes straight to changed(), since the tabs do not depend on the settings.
    if (m_sources.settings)
        connect(m_sources.settings.get(), &WalletSettingsProvider::changed, this, &WalletHomeModel::changed);
    if (m_sources.reloadAccounts) {
        auto running = reloadDetached(m_sources.reloadAccounts);
        Q_UNUSED(running);
    }
    // Gives tabs from the accounts already known, before the server's chains are; setAvailable()
    // runs it again when they arrive.
    rebuild();
    // Each opening refreshes the Ethereum and Tron balances once.
    if (auto ethereum = m_sources.ethereum) {
        auto running = refreshBalance([ethereum] { return ethereum->updateBalance(); });
        Q_UNUSED(running);
    }
    if (auto tron = m_sources.tron) {
        auto running = refreshBalance([tron] { return tron->updateBalance(); });
        Q_UNUSED(running);
    }
    QPointer<WalletHomeModel> self(this);
    // QCoro starts the task at once: without a server it finishes right here, and setAvailable()
    // runs before the constructor ends. With one, the answer may come after the model is gone,
    // hence the QPointer.
    auto asking = askChains(m_sources.server, QPointer<QObject>(this), [self](QList<UserWalletBlockchain> chains) {
        if (self)
            self->setAvailable(availableAccountTypes(chains));
    });
    Q_UNUSED(asking);
}

WalletHomeModel::~WalletHomeModel() = default;

void WalletHomeModel::setAvailable(QList<WalletAccountType> available)
{
    m_available = std::move(available);
    // Set for an empty answer too, so it tells that an answer came, not that there are chains.
    m_chainsKnown = true;
    QStringList names;
    for (WalletAccountType type : std::as_const(m_available))
        names << accountTypeName(type);
    qCDebug(lcWalletHome) << "Available wallets:" << names.join(QStringLiteral(", "));
    rebuild();
}

void WalletHomeModel::rebuild()
{
    const bool hasEthereum = m_sources.ethereum && m_sources.ethereum->hasAddress();
    const bool hasTron = m_sources.tron && m_sources.tron->hasAddress();
    m_tabs = walletHomeTabs(hasEthereum, hasTron, m_available);
    // A chain that lost its account (disconnected) gives way to the
    // Everscale/Venom tab.
    if (!m_tabs.tabs.contains(m_selected))
        m_selected = WalletAccountType::ever;
    // Sent on each rebuild, even when tabs and selection came out the same.
    emit changed();
}

bool WalletHomeModel::hasAccount() const { return m_sources.hasAccount && m_sources.hasAccount(); }

bool WalletHomeModel::venom() const { return m_sources.isVenom && m_sources.isVenom(); }

QVariantList WalletHomeModel::tabs() const
{
    QVariantList out;
    const bool isVenom = venom();
    for (WalletAccountType type : m_tabs.tabs)
        out << QVariantMap{{QStringLiteral("chain"), accountTypeName(type)},
                           {QStringLiteral("title"), tabTitle(type, isVenom)}};
    return out;
}

// Gives -1 when the selected type has no tab.
int WalletHomeModel::highlighted() const { return static_cast<int>(m_tabs.tabs.indexOf(m_selected)); }

QStringList WalletHomeModel::availableChains() const
{
    QStringList out;
    for (WalletAccountType type : m_available)
        out << accountTypeName(type);
    return out;
}

QStringList WalletHomeModel::offeredChains() const
{
    QStringList out;
    for (WalletAccountType type : m_tabs.offered)
        out << accountTypeName(type);
    return out;
}

bool WalletHomeModel::balanceHidden() const
{
    // Without settings the balance counts as shown.
    return m_sources.settings && m_sources.settings->hidden(selectedChain());
}

bool WalletHomeModel::everHidden() const { return m_sources.settings && m_sources.settings->everHideBalance(); }
bool WalletHomeModel::etherHidden() const { return m_sources.settings && m_sources.settings->etherHideBalance(); }
bool WalletHomeModel::tronHidden() const { return m_sources.settings && m_sources.settings->tronHideBalance(); }

ChainAccountProvider *WalletHomeModel::ethereum() const { return m_sources.ethereum.get(); }
ChainAccountProvider *WalletHomeModel::tron() const { return m_sources.tron.get(); }

void WalletHomeModel::selectTab(int index)
{
    // Also turns away the -1 that selectChain() passes for a chain without a tab, and a second
    // choice of the same tab, which would send a needless changed().
    if (index < 0 || index >= m_tabs.tabs.size() || m_tabs.tabs.at(index) == m_selected)
        return;
    m_selected = m_tabs.tabs.at(index);
    emit changed();
}

void WalletHomeModel::selectChain(const QString &chain)
{
    // An unknown name gives no type and leaves the selection as it is.
    const auto type = accountTypeFromName(chain);
    if (type)
        selectTab(static_cast<int>(m_tabs.tabs.indexOf(*type)));
}

bool WalletHomeModel::toggleBalanceVisible()
{
    // The selected tab decides which chain's flag is switched; without settings nothing happens
    // and the result is false.
    return m_sources.settings && m_sources.settings->toggleHidden(selectedChain());
}

QObject *WalletHomeModel::makeEverAccount() const
{
    if (!m_sources.everAccount)
        return nullptr;
    // release() gives up the unique_ptr's hold, and the ownership set below lets the QML engine's
    // garbage collector delete the object. Without that step nothing here would free it.
    QObject *made = m_sources.everAccount().release();
    if (made)
        QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
    return made;
}

void WalletHomeModel::copyText(const QString &text) const
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace quelt
