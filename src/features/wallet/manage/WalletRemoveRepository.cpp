/*
 * Removes the wallet in three steps and gathers the failed ones in a list instead of throwing. The
 * two server steps go through the registry and the last through the removeCurrentAccount callable;
 * where one of these is absent, its steps count as failed. Each exception is caught at its own
 * step, logged and turned into an entry, for which describe() gives the text shown to the user.
 */
#include "WalletRemoveRepository.h"

#include "ISynapseEverRepository.h"
#include "S.h"

#include <QLoggingCategory>

#include <exception>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcWalletRemove, "quelt.wallet.remove")

QString reason(const std::exception_ptr &error)
{
    try {
        // `error` must be set: rethrowing a null exception_ptr is undefined. Each caller tests it
        // first.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

WalletRemoveRepository::WalletRemoveRepository(std::shared_ptr<ISynapseEverRepository> registry,
                                               RemoveCurrentAccount removeCurrentAccount)
    : m_registry(std::move(registry)), m_removeCurrentAccount(std::move(removeCurrentAccount))
{
}

QString WalletRemoveRepository::describe(Step step)
{
    switch (step) {
    case Step::serverSecrets:
        return S().wallet_remove_step_server_secrets();
    case Step::serverAddress:
        return S().wallet_remove_step_server_address();
    case Step::deviceAccount:
        return S().wallet_remove_step_device();
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

QCoro::Task<QList<WalletRemoveRepository::Step>> WalletRemoveRepository::remove()
{
    // The steps below may outlive this object's owner: keep what they use.
    auto registry = m_registry;
    auto removeAccount = m_removeCurrentAccount;
    QList<Step> failed;

    std::exception_ptr error;
    // With a null registry and a device step that succeeds, the answer is serverSecrets,
    // serverAddress.
    if (!registry) {
        failed << Step::serverSecrets;
    } else {
        try {
            co_await registry->deleteSecrets();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(lcWalletRemove) << "[WalletRemoveRepository] deleting the secrets failed:" << reason(error);
            failed << Step::serverSecrets;
            // Reset because the later steps test the same variable; a left-over error would report
            // them as failed too.
            error = nullptr;
        }
    }

    if (!registry) {
        failed << Step::serverAddress;
    } else {
        // An answer of false without an exception is a refusal and counts as a failure just like a
        // throw.
        bool unbound = false;
        try {
            unbound = co_await registry->deleteCurrentUserWallet(UserWalletBlockchain::everscale);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(lcWalletRemove) << "[WalletRemoveRepository] deleting the address failed:" << reason(error);
            failed << Step::serverAddress;
            error = nullptr;
        } else if (!unbound) {
            qCWarning(lcWalletRemove) << "[WalletRemoveRepository] the homeserver refused to delete the address";
            failed << Step::serverAddress;
        }
    }

    if (!removeAccount) {
        failed << Step::deviceAccount;
    } else {
        try {
            co_await removeAccount();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(lcWalletRemove) << "[WalletRemoveRepository] removing the current account failed:"
                                      << reason(error);
            failed << Step::deviceAccount;
        }
    }
    co_return failed;
}

} // namespace quelt
