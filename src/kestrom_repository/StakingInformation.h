#pragma once

#include <JsonRecord.h>

#include <QUrl>

#include <optional>

namespace quelt::kestrom {

// A network's staking settings, as its preset gives them; kept with the
// network's settings.
struct StakingInformation {
    QUrl stakingAPYLink;
    walletcore::Address stakingRootContractAddress;
    walletcore::Address stakingValutAddress;
    walletcore::BigInt stakeDepositAttachedFee;
    walletcore::BigInt stakeRemovePendingWithdrawAttachedFee;
    walletcore::BigInt stakeWithdrawAttachedFee;

    bool operator==(const StakingInformation &) const = default;

    // From a preset's "stakeInformation" object: none unless all six keys
    // are present and valid (a URL, two address texts, three decimal
    // amounts).
    static std::optional<StakingInformation> fromPreset(const walletcore::Json &object);
    walletcore::Json toJson() const;
};

} // namespace quelt::kestrom
