#pragma once

// What the send flow of one popup does against the wallet layer: it knows
// the sending account and the popup's one destination.

#include "WalletSendTypes.h"

#include <QCoroTask>

namespace quelt::walletsend {

class IWalletSendEverRepository {
public:
    virtual ~IWalletSendEverRepository() = default;

    // The current transport's network type ("ever", "venom", ...).
    virtual QString networkType() const = 0;
    // The current network's native-token icon reference, or
    // "assets/native_token_default.svg" when it has none.
    virtual QString nativeTokenIcon() const = 0;
    // The popup's destination, unchanged.
    virtual Address destination() const = 0;
    // How many messages a coin or token transfer sends: the transfer, and
    // the service fee where the network takes one.
    virtual std::size_t transferMessages() const { return 2; }

    // Each throws WalletSendException for a refused transfer,
    // WalletSendCheckFailed when an estimate or the simulation cannot run,
    // and passes the wallet layer's failures on.
    virtual QCoro::Task<WalletSendPrepareResult> prepareTon(QString amount, QString comment) = 0;
    virtual QCoro::Task<WalletSendPrepareResult> prepareToken(QString amount, TokenContractAsset token) = 0;
    virtual QCoro::Task<WalletSendNftPrepareResult> prepareNft(Nft nft) = 0;

    // Signs the message with the password and sends it once; answers the
    // wallet's transaction of it. A send whose outcome is unknown is
    // repeated with the same signed message until its expiry, never with a
    // newly signed one.
    virtual QCoro::Task<Transaction> send(BigInt amount, QString password, Address destination,
                                          SharedUnsignedMessage unsignedMessage) = 0;
};

} // namespace quelt::walletsend
