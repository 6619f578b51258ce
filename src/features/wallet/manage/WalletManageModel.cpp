/*
 * Runs the wallet's account operations for QML: each operation checks its preconditions, then
 * starts a free coroutine that does the work and reports through the model's signals. The
 * coroutines get copies of the callables they need and a QPointer to the model, which they test
 * after a suspension, so the model may be destroyed meanwhile. registerFactory() builds the
 * Sources from whatever the resolver has; an absent provider leaves its callable empty or
 * answering no. A phrase goes from the export either to m_words or to a chain's derivation, and
 * wipeWords() clears the list held here in both cases.
 */
#include "WalletManageModel.h"

#include "ISynapseEverRepository.h"
#include "IWalletSeedSource.h"
#include "S.h"
#include "SecureBytes.h"

#include <Clock.h>
#include <EthereumAccountProvider.h>
#include <KestromRepository.h>
#include <Resolver.h>
#include <TronAccountProvider.h>
#include <ViewModelFactories.h>
#include <current/AccountProvider.h>

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QPointer>

#include <exception>

namespace quelt::wallet {

namespace {

Q_LOGGING_CATEGORY(lcWalletManage, "quelt.wallet.manage")

void wipeWords(QStringList &words)
{
    // Each string is wiped before the list is cleared: clear() alone would drop the strings
    // without overwriting their characters.
    for (QString &word : words)
        crypto::wipe(word);
    words.clear();
}

// Rethrows the stored exception to read its message. `error` must not be null, since rethrowing a
// null exception_ptr is undefined; the callers test it first. Anything not derived from
// std::exception gives a fixed text.
QString reason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// False without a current account, so a missing account and one on a derived key look the same to
// the callers.
bool currentKeyIsSeed(const kestrom::KestromRepository &hub, const kestrom::AccountProvider &accounts)
{
    const auto &account = accounts.currentAccount();
    return account && WalletManageModel::isSeedMasterKey(hub.seedList(), account->publicKey);
}

// Works for both providers because they share the names hasAddress(), add() and remove(). Each
// callable holds its own shared_ptr, so a copied link keeps the provider alive while an operation
// runs. The lambdas return the provider's task instead of being coroutines, so no coroutine frame
// refers to their captures.
template <typename Provider>
WalletManageModel::ChainLink chainLink(std::shared_ptr<Provider> provider)
{
    WalletManageModel::ChainLink link;
    // All three members stay empty here. The callers test them before use, so the chain reads as
    // unlinked and its operations are unavailable.
    if (!provider)
        return link;
    link.linked = [provider] { return provider->hasAddress(); };
    link.add = [provider](QStringList words) { return provider->add(std::move(words)); };
    link.remove = [provider] { return provider->remove(); };
    return link;
}

// Ends in one of four ways: an export that throws emits failed(), no phrase ends silently, a
// phrase whose model is gone is wiped, and otherwise `deliver` takes the words. The parameters are
// taken by value because the coroutine outlives the call that starts it; references could dangle
// after the first suspension.
QCoro::Task<> runExport(QPointer<WalletManageModel> model,
                        std::function<QCoro::Task<std::optional<QStringList>>(QString)> exportSeed, QString password,
                        std::function<void(QStringList)> deliver)
{
    std::optional<QStringList> words;
    std::exception_ptr error;
    try {
        words = co_await exportSeed(std::move(password));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The keystore's message may quote what it was given: not logged.
        qCWarning(lcWalletManage) << "exporting the seed failed";
        if (model)
            emit model->failed();
        co_return;
    }
    if (!words)
        co_return;
    if (!model) {
        wipeWords(*words);
        co_return;
    }
    deliver(std::move(*words));
}

// A task that answers no phrase, for a callable that must return a task without being a coroutine
// itself.
QCoro::Task<std::optional<QStringList>> noPhrase()
{
    co_return std::nullopt;
}

// Turns the password into a phrase, announces the chain with connecting(), derives the account and
// wipes the phrase. Once the derivation has started it runs to its end even if the model goes;
// only the signals are dropped then.
QCoro::Task<> runAdd(QPointer<WalletManageModel> model, std::shared_ptr<Clock> clock,
                     std::function<QCoro::Task<std::optional<QStringList>>(QString)> exportSeed,
                     WalletManageModel::ChainLink link, QString chain, QString password)
{
    std::optional<QStringList> words;
    bool unlocked = true;
    try {
        words = co_await exportSeed(std::move(password));
    } catch (...) {
        unlocked = false;
    }
    // A throw leaves `unlocked` false and gives invalidPassword(); an export that answers nothing
    // leaves it true and gives failed(). Neither path has emitted connecting(), and neither emits
    // addFinished().
    if (!unlocked || !words) {
        // No phrase for the current key is a wallet the add tab cannot serve.
        if (model) {
            if (unlocked)
                emit model->failed();
            else
                emit model->invalidPassword();
        }
        co_return;
    }
    if (!model) {
        wipeWords(*words);
        co_return;
    }
    emit model->connecting(chain);
    // The sleep suspends the coroutine, which gives the event loop 100 ms to draw the overlay
    // before the derivation begins.
    if (clock)
        co_await clock->sleep(WalletManageModel::overlayLead);
    else
        co_await Clock::system().sleep(WalletManageModel::overlayLead);
    std::exception_ptr error;
    try {
        co_await link.add(*words);
    } catch (...) {
        error = std::current_exception();
    }
    // Wiped before the outcome is looked at, so success, failure and a vanished model all pass
    // through here.
    wipeWords(*words);
    // A derivation's message may quote a word of the phrase: not logged.
    if (error)
        qCWarning(lcWalletManage) << "linking" << chain << "failed";
    if (!model)
        co_return;
    // A failed link emits failed() and then addFinished(false); a successful one emits
    // addFinished(true) alone.
    if (error)
        emit model->failed();
    emit model->addFinished(!error);
}

// `link` is a copy, so the provider it captured stays alive until remove() has ended. remove() is
// given neither password nor phrase, and its message is logged, unlike those in runExport() and
// runAdd().
QCoro::Task<> runDisconnect(QPointer<WalletManageModel> model, WalletManageModel::ChainLink link, QString chain)
{
    std::exception_ptr error;
    try {
        co_await link.remove();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        qCWarning(lcWalletManage) << "disconnecting" << chain << "failed:" << reason(error);
    if (!model)
        co_return;
    if (error)
        emit model->failed();
    else
        emit model->chainDisconnected(chain);
}

// Goes on after each failure and collects the failed steps as texts for the user. A chain whose
// link has no remove callable is skipped and does not count as failed. If Ethereum throws and the
// rest succeeds, the answer holds just the Ethereum text.
QCoro::Task<QStringList> removeSteps(WalletManageModel::ChainLink ethereum, WalletManageModel::ChainLink tron,
                                     std::shared_ptr<WalletRemoveRepository> remover)
{
    QStringList failed;
    std::exception_ptr error;
    if (ethereum.remove) {
        try {
            co_await ethereum.remove();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(lcWalletManage) << "disconnecting Ethereum failed:" << reason(error);
            failed << S().wallet_disconnect_step_ethereum();
            // Cleared because the Tron step tests the same variable: left set, a successful Tron
            // removal would be listed as failed.
            error = nullptr;
        }
    }
    if (tron.remove) {
        try {
            co_await tron.remove();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(lcWalletManage) << "disconnecting Tron failed:" << reason(error);
            failed << S().wallet_disconnect_step_tron();
        }
    }
    // Without a remover the account stays on the device, so the device step is named as failed.
    if (!remover) {
        failed << WalletRemoveRepository::describe(WalletRemoveRepository::Step::deviceAccount);
        co_return failed;
    }
    // Awaited without a try block because remove() catches the failures of its own steps and
    // answers them as a list.
    const QList<WalletRemoveRepository::Step> steps = co_await remover->remove();
    for (WalletRemoveRepository::Step step : steps)
        failed << WalletRemoveRepository::describe(step);
    co_return failed;
}

// Holds the WalletRemoval until finish() has run, so the outcome is delivered even if the model is
// destroyed. finish() has to be reached: until then running() stays true and removeWallet()
// refuses another run.
QCoro::Task<> runRemoval(std::shared_ptr<WalletRemoval> removal, WalletManageModel::ChainLink ethereum,
                         WalletManageModel::ChainLink tron, std::shared_ptr<WalletRemoveRepository> remover)
{
    const QStringList failed = co_await removeSteps(std::move(ethereum), std::move(tron), std::move(remover));
    removal->finish(failed);
}

} // namespace

bool WalletManageModel::isSeedMasterKey(const walletcore::keystore::SeedList &seeds, const walletcore::PublicKey &key)
{
    for (const auto &seed : seeds.seeds()) {
        // A seed whose master key is not stored shows its first derived key
        // as its master key: that one is not the phrase's own key.
        const auto &entry = seed.masterKey.key;
        // Both tests are needed. An entry with publicKey A and masterKey A matches key A; an entry
        // with publicKey B and masterKey A does not match key B, even when seed.publicKey() is B.
        if (seed.publicKey() == key && entry.publicKey == entry.masterKey)
            return true;
    }
    return false;
}

WalletManageModel::ChainLink WalletManageModel::linkTo(std::shared_ptr<EthereumAccountProvider> provider)
{
    return chainLink(std::move(provider));
}

WalletManageModel::ChainLink WalletManageModel::linkTo(std::shared_ptr<TronAccountProvider> provider)
{
    return chainLink(std::move(provider));
}

void WalletManageModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto accounts = resolver.resolveOrNull<kestrom::AccountProvider>();
        auto hub = resolver.resolveOrNull<kestrom::KestromRepository>();
        auto seeds = resolver.resolveOrNull<IWalletSeedSource>();
        auto registry = resolver.resolveOrNull<ISynapseEverRepository>();
        auto ethereum = resolver.resolveOrNull<EthereumAccountProvider>();
        auto tron = resolver.resolveOrNull<TronAccountProvider>();

        Sources sources;
        // A weak_ptr made from a null shared_ptr also locks to null, so a provider that was never
        // there and one that is gone both read as no account.
        sources.hasAccount = [weak = std::weak_ptr(accounts)] {
            const auto provider = weak.lock();
            return provider && provider->currentAccount().has_value();
        };
        sources.hasSeed = [weakAccounts = std::weak_ptr(accounts), weakHub = std::weak_ptr(hub)] {
            const auto provider = weakAccounts.lock();
            const auto repository = weakHub.lock();
            return provider && repository && currentKeyIsSeed(*repository, *provider);
        };
        if (seeds) {
            // addAccount() checks only hasAccount() before exporting, so this test is what turns
            // away a derived key there: runAdd() sees no phrase and emits failed(). It runs before
            // the password is handed to the seed source.
            sources.exportSeed = [seeds, hasSeed = sources.hasSeed](QString password) {
                // The phrase of a derived key's account is not offered.
                if (!hasSeed()) {
                    crypto::wipe(password);
                    return noPhrase();
                }
                return seeds->currentSeedPhrase(std::move(password));
            };
        }
        sources.ethereum = linkTo(ethereum);
        sources.tron = linkTo(tron);
        if (accounts) {
            sources.remover = std::make_shared<WalletRemoveRepository>(
                registry, [accounts]() { return accounts->removeCurrentAccount(); });
        }
        // `context` bounds the connections: Qt drops them when it is destroyed, so the listener,
        // which captures the model, is not called after the model is gone.
        sources.onChange = [accounts, ethereum, tron](QObject *context, std::function<void()> listener) {
            if (accounts)
                QObject::connect(accounts.get(), &kestrom::AccountProvider::changed, context, listener);
            if (ethereum)
                QObject::connect(ethereum.get(), &ChainAccountProvider::changed, context, listener);
            if (tron)
                QObject::connect(tron.get(), &ChainAccountProvider::changed, context, listener);
        };
        sources.clock = resolver.resolveOrNull<Clock>();
        return std::make_unique<WalletManageModel>(std::move(sources));
    });
}

WalletManageModel::WalletManageModel(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // This one listener serves hasAccount, hasSeed and both linked properties. Their values are
    // not cached here but asked of the sources on each read.
    if (m_sources.onChange)
        m_sources.onChange(this, [this] { emit changed(); });
}

// Covers a phrase still held when the model goes without a call to forgetSeed().
WalletManageModel::~WalletManageModel() { wipeWords(m_words); }

bool WalletManageModel::hasAccount() const { return m_sources.hasAccount && m_sources.hasAccount(); }

bool WalletManageModel::hasSeed() const { return hasAccount() && m_sources.hasSeed && m_sources.hasSeed(); }

bool WalletManageModel::ethereumLinked() const { return m_sources.ethereum.linked && m_sources.ethereum.linked(); }

bool WalletManageModel::tronLinked() const { return m_sources.tron.linked && m_sources.tron.linked(); }

// The order is fixed here and does not follow `available`: with neither chain linked, "tron",
// "ever", "ethereum" gives "ethereum", "tron"; once Ethereum is linked the same input gives "tron"
// alone.
QStringList WalletManageModel::offeredChains(const QStringList &available) const
{
    QStringList offered;
    if (!ethereumLinked() && available.contains(QStringLiteral("ethereum")))
        offered << QStringLiteral("ethereum");
    if (!tronLinked() && available.contains(QStringLiteral("tron")))
        offered << QStringLiteral("tron");
    return offered;
}

bool WalletManageModel::isLinked(const QString &chain) const
{
    if (chain == QLatin1String("ever"))
        return hasAccount();
    if (chain == QLatin1String("ethereum"))
        return ethereumLinked();
    if (chain == QLatin1String("tron"))
        return tronLinked();
    return false;
}

// Points into m_sources, so the result is valid only while the model lives; the coroutines get a
// copy of the link. "ever" gives null like an unknown name: addAccount() then emits failed() and
// disconnect() does nothing, since that wallet is taken away by removeWallet().
WalletManageModel::ChainLink *WalletManageModel::link(const QString &chain)
{
    if (chain == QLatin1String("ethereum"))
        return &m_sources.ethereum;
    if (chain == QLatin1String("tron"))
        return &m_sources.tron;
    return nullptr;
}

void WalletManageModel::exportSeed(const QString &password)
{
    QString secret = password;
    if (!m_sources.exportSeed || !hasSeed()) {
        crypto::wipe(secret);
        return;
    }
    QPointer<WalletManageModel> self(this);
    // Replaces an earlier export: the old words are wiped before the new ones take their place,
    // and the list is set before either signal so that a handler reads the new phrase.
    auto deliver = [self](QStringList words) {
        if (!self) {
            wipeWords(words);
            return;
        }
        wipeWords(self->m_words);
        self->m_words = std::move(words);
        emit self->exportedWordsChanged();
        emit self->seedExported();
    };
    // A QCoro task starts at once and keeps running after its Task object is dropped. The call
    // therefore returns at the first suspension and the rest is reported by signals; addAccount(),
    // disconnect() and removeWallet() rely on the same.
    runExport(self, m_sources.exportSeed, std::move(secret), std::move(deliver));
}

void WalletManageModel::forgetSeed()
{
    if (m_words.isEmpty())
        return;
    wipeWords(m_words);
    emit exportedWordsChanged();
}

void WalletManageModel::addAccount(const QString &chain, const QString &password)
{
    QString secret = password;
    ChainLink *target = link(chain);
    // A refused request ends with failed() alone; connecting() and addFinished() belong to
    // requests that got past the password.
    if (!target || !target->add || !m_sources.exportSeed || !hasAccount()) {
        crypto::wipe(secret);
        emit failed();
        return;
    }
    runAdd(QPointer<WalletManageModel>(this), m_sources.clock, m_sources.exportSeed, *target, chain, std::move(secret));
}

void WalletManageModel::disconnect(const QString &chain)
{
    ChainLink *target = link(chain);
    if (!target || !target->remove || !isLinked(chain))
        return;
    runDisconnect(QPointer<WalletManageModel>(this), *target, chain);
}

// m_removal is set and removingChanged() emitted before the run starts, so even a run that ends
// without suspending gives its signals in order. m_removal keeps the finished run until the next
// one replaces it or the model goes, so its failedSteps can still be read.
WalletRemoval *WalletManageModel::removeWallet()
{
    if (removing() || !hasAccount())
        return nullptr;
    // Deleted from the event loop: the run ends by emitting from it.
    auto removal = std::shared_ptr<WalletRemoval>(new WalletRemoval, [](WalletRemoval *r) { r->deleteLater(); });
    // The QML engine would otherwise take ownership of a parentless QObject returned from an
    // invokable, and its garbage collector could delete it while a shared_ptr still holds it.
    QQmlEngine::setObjectOwnership(removal.get(), QQmlEngine::CppOwnership);
    connect(removal.get(), &WalletRemoval::finished, this, [this](const QStringList &failed) {
        emit removingChanged();
        emit removalFinished(failed);
    });
    m_removal = removal;
    emit removingChanged();
    runRemoval(removal, m_sources.ethereum, m_sources.tron, m_sources.remover);
    return removal.get();
}

// Both members are set before the signal, because it is the notifier of running and failedSteps.
// The model's removing() also depends on this order: it must answer false when removingChanged()
// follows from here.
void WalletRemoval::finish(const QStringList &failedSteps)
{
    m_running = false;
    m_failed = failedSteps;
    emit finished(failedSteps);
}

} // namespace quelt::wallet
