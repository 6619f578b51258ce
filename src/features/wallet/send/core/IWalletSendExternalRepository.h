#pragma once

// The send flow's door to the program's service fee: one instance per
// process, over the wallet layer's fee service.

#include "WalletSendTypes.h"

#include <ContractRecords.h>

#include <QCoroTask>

namespace quelt::walletsend {

class IWalletSendExternalRepository {
public:
    virtual ~IWalletSendExternalRepository() = default;

    // The native service fee of a native amount.
    virtual BigInt queltFeeEver(const BigInt &amount) const = 0;
    // The token service fee of a token amount, in the token's minor units.
    virtual QCoro::Task<BigInt> queltFeeToken(TokenContractAsset token, BigInt amount) = 0;
    // Whether transfers on the current network pay the service fee (its
    // recipient is set); without it the fees above are zero and the
    // messages below carry the transfer alone.
    virtual bool chargesFee() const { return true; }
    // Whether the token root is on the current network's system list.
    virtual bool isWhiteListToken(const Address &rootAddress) const = 0;
    // The external message of a native transfer with its service fee, from
    // `sender` (wallet address and key).
    virtual QCoro::Task<kestrom::UnsignedMessage> prepareTon(BigInt amount, QString comment, Address destination,
                                                            Address sender, walletcore::PublicKey senderKey) = 0;
    // The external message of a token transfer: the token wallet's
    // internal message (bounce off) first, the service fee second; with
    // the token fee that message carries (none when the token pays the
    // native fee), so the fee shown is the fee sent.
    struct TokenMessage {
        kestrom::UnsignedMessage message;
        std::optional<BigInt> tokenFee;
    };
    virtual QCoro::Task<TokenMessage> prepareToken(BigInt amount, Address tokenWallet,
                                                   walletcore::InternalMessage transfer, TokenContractAsset token,
                                                   Address sender, walletcore::PublicKey senderKey) = 0;
};

} // namespace quelt::walletsend
