#include "StakingInformation.h"

namespace quelt::kestrom {

using walletcore::Json;

namespace {

std::optional<QString> textAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<walletcore::BigInt> amountAt(const Json &object, const char *key)
{
    const auto text = textAt(object, key);
    return text ? walletcore::BigInt::parse(text->toStdString()) : std::nullopt;
}

} // namespace

std::optional<StakingInformation> StakingInformation::fromPreset(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto link = textAt(object, "stakingAPYLink");
    const auto root = textAt(object, "stakingRootContractAddress");
    const auto vault = textAt(object, "stakingValutAddress");
    const auto deposit = amountAt(object, "stakeDepositAttachedFee");
    const auto removePending = amountAt(object, "stakeRemovePendingWithdrawAttachedFee");
    const auto withdraw = amountAt(object, "stakeWithdrawAttachedFee");
    if (!link || !root || !vault || !deposit || !removePending || !withdraw)
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return StakingInformation{url,      walletcore::Address(*root), walletcore::Address(*vault),
                              *deposit, *removePending,            *withdraw};
}

Json StakingInformation::toJson() const
{
    Json out = Json::object();
    out["stakingAPYLink"] = stakingAPYLink.toString().toStdString();
    out["stakingRootContractAddress"] = stakingRootContractAddress.address().toStdString();
    out["stakingValutAddress"] = stakingValutAddress.address().toStdString();
    out["stakeDepositAttachedFee"] = stakeDepositAttachedFee.toString();
    out["stakeRemovePendingWithdrawAttachedFee"] = stakeRemovePendingWithdrawAttachedFee.toString();
    out["stakeWithdrawAttachedFee"] = stakeWithdrawAttachedFee.toString();
    return out;
}

} // namespace quelt::kestrom
