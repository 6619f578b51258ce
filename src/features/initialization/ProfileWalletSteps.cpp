/*
 * Connects the account pages to the wallet services by handing them bundles of callbacks. Each
 * builder asks the resolver for the services it needs and captures them as shared pointers, so a
 * callback keeps its services alive and does not need the resolver again. A missing service yields
 * an empty result or leaves the callbacks that depend on it unset. The callbacks themselves only
 * forward to the small coroutines at the top.
 */
#include "ProfileWalletSteps.h"

#include "AuthManager.h"
#include "ConfidentialityRepository.h"
#include "IMatrixCredentialsRepository.h"
#include "ISynapseEverRepository.h"
#include "Resolver.h"
#include "WalletSignOutSteps.h"

#include <KestromRepository.h>
#include <SeedKeyRepositoryImpl.h>
#include <current/AccountProvider.h>
#include <startup/BiometryService.h>

namespace quelt::profile {

namespace {

// Parameters are taken by value because a coroutine keeps its own copies in its frame. The hub and
// the strings therefore outlive the suspension even if the calling lambda is destroyed meanwhile.
QCoro::Task<> changeKeyPassword(std::shared_ptr<kestrom::KestromRepository> hub, QString newPassword,
                                QString oldPassword, QString publicKey)
{
    // The new password goes before the old one; both are QString, so the compiler would not notice
    // a swap.
    co_await hub->seedKeys().changeSeedPassword(std::move(newPassword), std::move(oldPassword),
                                                walletcore::PublicKey(std::move(publicKey)));
}

QCoro::Task<bool> bindAddress(std::shared_ptr<ISynapseEverRepository> registry, QString address, QString password,
                              QString publicKey)
{
    // The registry's answer is passed on unchanged: unlike in unbind, a false here raises no
    // exception.
    co_return co_await registry->setCurrentUserAddress(std::move(address), std::move(password), std::move(publicKey));
}

// Only a seed whose master key is the account's own key has a phrase to
// sign in with; a derived key finds none.
QCoro::Task<std::optional<QStringList>> exportPhrase(std::shared_ptr<kestrom::KestromRepository> hub,
                                                     QString publicKey, QString password)
{
    const walletcore::PublicKey key(std::move(publicKey));
    // Holds a copy of the seed, so nothing below points into the hub's list while the export is
    // suspended.
    std::optional<walletcore::keystore::Seed> found;
    for (const auto &seed : hub->seedList().seeds())
        if (seed.publicKey() == key)
            found = seed;
    // An empty result means only that no seed matched; an exception from the export reaches the
    // caller instead.
    if (!found)
        co_return std::nullopt;
    const bool legacy = found->masterKey.isLegacy();
    walletcore::PublicKey master = found->publicKey();
    QStringList words = co_await hub->seedKeys().exportSeed(legacy, std::move(master), std::move(password));
    co_return words;
}

QCoro::Task<> storeSeedLogin(std::shared_ptr<IMatrixCredentialsRepository> credentials, QString password,
                             QStringList words, QString userId)
{
    co_await credentials->setMatrixCredentials(std::move(password), std::move(words), std::move(userId));
}

QCoro::Task<> unbind(std::shared_ptr<ISynapseEverRepository> registry, UserWalletBlockchain chain)
{
    // The task carries no value, so a refusal has to become an exception or the caller would take
    // it for success.
    const bool removed = co_await registry->deleteCurrentUserWallet(chain);
    if (!removed)
        throw std::runtime_error("the homeserver kept the binding");
}

} // namespace

std::shared_ptr<IConfidentialityRepository> walletConfidentiality(Resolver &resolver)
{
    auto biometry = resolver.resolveOrNull<kestrom::BiometryService>();
    // Only biometry is required here; the other two services may be passed on as null.
    if (!biometry)
        return nullptr;
    return std::make_shared<ConfidentialityRepository>(std::move(biometry),
                                                       resolver.resolveOrNull<kestrom::AccountProvider>(),
                                                       resolver.resolveOrNull<kestrom::KestromRepository>());
}

// Without an account provider there are no steps at all. Otherwise the caller must test each
// callback before use: with a hub but no credentials or registry, only currentAccount and
// changeKeyPassword are set.
std::optional<ChangePasswordWalletSteps> walletChangePassword(Resolver &resolver)
{
    auto accounts = resolver.resolveOrNull<kestrom::AccountProvider>();
    if (!accounts)
        return std::nullopt;
    auto hub = resolver.resolveOrNull<kestrom::KestromRepository>();
    auto registry = resolver.resolveOrNull<ISynapseEverRepository>();
    auto credentials = resolver.resolveOrNull<IMatrixCredentialsRepository>();

    ChangePasswordWalletSteps steps;
    // The account is read on each call, so a switch made after the bundle was built is seen.
    steps.currentAccount = [accounts]() -> std::optional<ChangePasswordWalletSteps::Account> {
        const auto &account = accounts->currentAccount();
        if (!account)
            return std::nullopt;
        return ChangePasswordWalletSteps::Account{account->address().address(), account->publicKey.publicKey()};
    };
    if (hub) {
        steps.changeKeyPassword = [hub](QString newPassword, QString oldPassword, QString publicKey) {
            return changeKeyPassword(hub, std::move(newPassword), std::move(oldPassword), std::move(publicKey));
        };
        // Exporting the phrase and storing it are offered together or not at all.
        if (credentials) {
            steps.exportPhrase = [hub](QString publicKey, QString password) {
                return exportPhrase(hub, std::move(publicKey), std::move(password));
            };
            steps.storeSeedLogin = [credentials](QString password, QStringList words, QString userId) {
                return storeSeedLogin(credentials, std::move(password), std::move(words), std::move(userId));
            };
        }
    }
    if (registry)
        steps.bindAddress = [registry](QString address, QString password, QString publicKey) {
            return bindAddress(registry, std::move(address), std::move(password), std::move(publicKey));
        };
    return steps;
}

std::function<std::optional<DeactivateUserModel::WalletSteps>()> walletDeactivation(Resolver &resolver,
                                                                                   std::shared_ptr<AuthManager> auth)
{
    // Services are looked up once, here, while the sign-in state is tested on each call of the
    // returned function. If the sign-out steps are absent now, that function keeps returning
    // nullopt.
    auto signOut = resolver.resolveOrNull<WalletSignOutSteps>();
    auto registry = resolver.resolveOrNull<ISynapseEverRepository>();
    return [auth, signOut, registry]() -> std::optional<DeactivateUserModel::WalletSteps> {
        if (!auth || !auth->isEver() || !auth->web3Ready() || !signOut)
            return std::nullopt;
        DeactivateUserModel::WalletSteps steps;
        steps.wipe = *signOut;
        // Without a registry the wipe is still offered and both unbind callbacks stay empty.
        if (registry) {
            steps.unbindEthereum = [registry] { return unbind(registry, UserWalletBlockchain::ethereum); };
            steps.unbindTron = [registry] { return unbind(registry, UserWalletBlockchain::tron); };
        }
        return steps;
    };
}

void installProfileWalletHooks()
{
    // Must be a reference, since the assignments have to reach the shared hooks. Repeating the
    // call just stores the same three functions, which receive their resolver as an argument and
    // so hold on to no particular scope.
    ProfileWalletHooks &hooks = profileWalletHooks();
    hooks.confidentiality = walletConfidentiality;
    hooks.changePassword = walletChangePassword;
    hooks.deactivation = walletDeactivation;
}

} // namespace quelt::profile
