/*
 * Pairs a native-coin or token transfer with its service-fee message in one unsigned message,
 * leaving the fee sums and the encoding to the shared fee service. Both prepare methods take the
 * same path: encode the transfer, obtain the fee message, then await createMessage with the two
 * and the sender's address and key. No result is kept here between calls.
 */
#include "WalletSendExternalRepository.h"

namespace quelt::walletsend {

kestrom::TransferToken transferTokenOf(const TokenContractAsset &token)
{
    kestrom::TransferToken out;
    out.root = token.address;
    out.symbol = token.symbol;
    out.name = token.name;
    out.decimals = token.decimals;
    out.logoUri = token.logoURI;
    // A token without a version leaves out.version as TransferToken initialises it.
    if (token.version)
        out.version = kestrom::tokenWalletVersionText(*token.version);
    return out;
}

BigInt WalletSendExternalRepository::queltFeeEver(const BigInt &amount) const
{
    return m_fees.chargesFee() ? kestrom::WalletFeeService::queltFeeEver(amount) : BigInt();
}

QCoro::Task<BigInt> WalletSendExternalRepository::queltFeeToken(TokenContractAsset token, BigInt amount)
{
    co_return co_await m_fees.queltFeeToken(transferTokenOf(token), std::move(amount));
}

bool WalletSendExternalRepository::isWhiteListToken(const Address &rootAddress) const
{
    return m_fees.isWhiteListToken(rootAddress);
}

QCoro::Task<kestrom::UnsignedMessage> WalletSendExternalRepository::prepareTon(BigInt amount, QString comment,
                                                                              Address destination, Address sender,
                                                                              walletcore::PublicKey senderKey)
{
    // An empty comment is still sent, as an empty comment payload.
    std::string transfer = m_fees.tonMessage(amount, std::optional<QString>(comment), destination);
    // The fee is worked out from the same amount the transfer carries, so amount is not moved into
    // either call.
    std::string fee = m_fees.queltFeeEverMessage(amount);
    const std::optional<Address> senderAddress = sender;
    const std::optional<walletcore::PublicKey> key = senderKey;
    // createMessage takes the fee first and the transfer second; both are std::string, so a swap
    // would still compile.
    co_return co_await m_fees.createMessage(std::move(fee), std::move(transfer), senderAddress, key);
}

QCoro::Task<IWalletSendExternalRepository::TokenMessage>
WalletSendExternalRepository::prepareToken(BigInt amount, Address tokenWallet, walletcore::InternalMessage transfer,
                                           TokenContractAsset token, Address sender, walletcore::PublicKey senderKey)
{
    const std::optional<std::string> body = transfer.body.toStdString();
    // Two amounts meet in this method: transfer.amount is the coin value put on the message to the
    // token wallet, while the parameter amount goes only into the fee below.
    std::string transferMessage = m_fees.tonMessage(transfer.amount, std::nullopt, tokenWallet, body);
    const std::optional<Address> senderAddress = sender;
    const std::optional<walletcore::PublicKey> key = senderKey;
    kestrom::WalletFeeService::TokenFeeMessage fee =
        co_await m_fees.tokenFeeMessage(transferTokenOf(token), std::move(amount), tokenWallet, senderAddress, key);
    kestrom::UnsignedMessage message =
        co_await m_fees.createMessage(std::move(fee.message), std::move(transferMessage), senderAddress, key);
    co_return TokenMessage{std::move(message), fee.tokenFee};
}

} // namespace quelt::walletsend
