/*
 * Builds the page model of one transfer from the resolver's services. The Tron account is resolved
 * first because the send repository reads the chain through that account's own repository.
 */
#include "WalletSendTronPages.h"

#include "ChainSettings.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"
#include "Resolver.h"
#include "TokenWhiteLists.h"
#include "TronAccountProvider.h"
#include "WalletSendTronRepository.h"

#include <QSettings>

namespace quelt {

std::unique_ptr<WalletSendTronPageModel> createWalletSendTronPage(Resolver &services,
                                                                  WalletSendTronPageModel::Params params)
{
    auto account = services.resolve<TronAccountProvider>();
    auto preferences = services.resolveOrNull<QSettings>();
    // Stored preferences are optional: without QSettings the default chain settings apply.
    const ChainSettings settings = preferences ? ChainSettings::fromPreferences(*preferences) : ChainSettings();
    auto repository = std::make_shared<WalletSendTronRepository>(
        account->repository(), services.resolve<IWalletCurrentAccount>(), services.resolve<IWalletSeedSource>());
    WalletSendTronPageModel::Links links{settings.tronExplorerBase, settings.trxLogoUrl,
                                         tronWhiteList(settings.tokenLogoRoot())};
    // The page gets a bare pointer and keeps it as a QPointer, so it does not own the account and
    // sees null once the account is gone.
    return std::make_unique<WalletSendTronPageModel>(std::move(params), std::move(repository), account.get(),
                                                     std::move(links));
}

} // namespace quelt
