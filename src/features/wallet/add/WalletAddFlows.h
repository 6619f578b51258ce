#pragma once

#include "IWalletAddRepository.h"
#include "WalletScreenModel.h"

#include <functional>
#include <memory>

namespace quelt::walletadd {

// The import and create popups over their business logic: each flow gets a
// fresh repository and its own WalletAddBLoC, whose states become the
// popup's steps and to which the steps' events go. Words and passwords the
// biometry offer and the notice need stay in the business logic; the steps
// only answer yes or no.
class WalletAddFlows final : public wallet::IWalletEntryFlows {
public:
    using RepositoryFactory = std::function<std::shared_ptr<IWalletAddRepository>()>;

    explicit WalletAddFlows(RepositoryFactory makeRepository);

    std::unique_ptr<wallet::WalletEntryFlow> makeAddFlow() override;
    std::unique_ptr<wallet::WalletEntryFlow> makeCreateFlow() override;

private:
    RepositoryFactory m_makeRepository;
};

} // namespace quelt::walletadd
