/*
 * Puts the fee service behind the interface the send flow depends on: fee queries are passed
 * through, and the prepare calls return unsigned messages built from a transfer and its fee.
 */
#pragma once

#include "IWalletSendExternalRepository.h"

#include <transfer/WalletFeeService.h>

namespace quelt::walletsend {

// The token of a transfer as the fee service knows it.
kestrom::TransferToken transferTokenOf(const TokenContractAsset &token);

// Over the process's fee service, which outlives it.
class WalletSendExternalRepository final : public IWalletSendExternalRepository {
public:
    explicit WalletSendExternalRepository(kestrom::WalletFeeService &fees) : m_fees(fees) {}

    BigInt queltFeeEver(const BigInt &amount) const override;
    // Coroutine arguments are taken by value, here and in the prepare methods, since a reference
    // could dangle while the call is suspended.
    QCoro::Task<BigInt> queltFeeToken(TokenContractAsset token, BigInt amount) override;
    // Asked of the service on each call, not cached; WalletSendEverRepository expects two messages
    // when this is true and one otherwise.
    bool chargesFee() const override { return m_fees.chargesFee(); }
    bool isWhiteListToken(const Address &rootAddress) const override;
    QCoro::Task<kestrom::UnsignedMessage> prepareTon(BigInt amount, QString comment, Address destination,
                                                    Address sender, walletcore::PublicKey senderKey) override;
    QCoro::Task<TokenMessage> prepareToken(BigInt amount, Address tokenWallet, walletcore::InternalMessage transfer,
                                           TokenContractAsset token, Address sender,
                                           walletcore::PublicKey senderKey) override;

private:
    kestrom::WalletFeeService &m_fees;
};

} // namespace quelt::walletsend
