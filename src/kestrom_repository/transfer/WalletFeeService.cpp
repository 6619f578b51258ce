/*
 * Turns a transfer into an unsigned external message that carries the transfer and, where the
 * network has a fee recipient, the service fee. The internal messages are built first, as base64
 * text, and createMessage then wraps them in a call of the sender's wallet. An empty fee message
 * is the signal, passed between these steps, that no fee is taken. The network, the active account
 * and the token list are looked up on use through the hub, the reader and the token source, so a
 * call fails by exception when no network is current.
 */
#include "WalletFeeService.h"

#include "ServiceFee.h"

#include <AbiHelpers.h>
#include <CurrencyRegistry.h>
#include <TokenWallet.h>
#include <network/CommonTransportStrategy.h>

#include <Boc.h>
#include <TlbRecords.h>
#include <abi/EverWallet.h>

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcWalletFee, "quelt.wallet.fee")

namespace {

const QString kUnknownSender = QStringLiteral("Unknown sender");

[[noreturn]] void unknownSender() { throw WalletFeeException(kUnknownSender.toStdString()); }

// An internal message of this service as the parameters of a wallet's own
// transfer.
TonWalletTransferParams transferParamsOf(const std::string &message)
{
    // Only the destination, amount, bounce flag and body are carried over; anything else in the
    // parsed message is dropped.
    const walletcore::tlb::Message read = walletcore::tlb::loadMessage(walletcore::Boc::fromBase64(message));
    const auto *info = std::get_if<walletcore::tlb::IntMsgInfo>(&read.info);
    // An external message has no IntMsgInfo, and a destination without a raw form names no
    // account, so both are refused before the address is dereferenced below.
    if (!info || !info->dest.toRaw())
        throw std::invalid_argument("A transfer message is no internal message to an account");
    TonWalletTransferParams params;
    params.destination = walletcore::Address(QString::fromStdString(*info->dest.toRaw()));
    params.amount = info->value.grams;
    params.bounce = info->bounce;
    // A body cell with no bits and no references counts as no body, so the wallet's own transfer
    // is prepared as one without a payload.
    if (read.body && (read.body->bitLength() > 0 || read.body->refCount() > 0))
        params.body = QString::fromStdString(walletcore::Boc::toBase64(read.body));
    return params;
}

} // namespace

// Decimal text is the form both number types share, so the value crosses without passing through a
// fixed-width integer.
MinorUnits toMinorUnits(const walletcore::BigInt &value) { return MinorUnits(value.toString()); }

walletcore::BigInt toBigInt(const MinorUnits &value) { return walletcore::BigInt::fromDecimal(value.str()); }

UnknownTokenCurrency::UnknownTokenCurrency(const walletcore::Address &root)
    : std::runtime_error("No currency is registered for the token " + root.toRaw().toStdString())
{
}

const std::string &WalletFeeService::sendTransactionRawAbi()
{
    // Built on the first call and kept, so the returned reference stays valid for the rest of the
    // process.
    static const std::string abi = walletcore::abi::EverWallet::abi(2);
    return abi;
}

const std::string &WalletFeeService::commentAbi()
{
    // The explicit id takes the place of the one the ABI would compute from the signature: a text
    // comment on this platform is a body that starts with 32 zero bits followed by the text.
    static const std::string abi = R"({"ABI version":2,"version":"2.2","functions":[{"name":"transfer","id":"0x00000000",)"
                                   R"("inputs":[{"name":"comment","type":"string"}],"outputs":[]}],"events":[],"data":[]})";
    return abi;
}

// The token source is held by reference and must outlive the service; the other three arguments
// are owned by it.
WalletFeeService::WalletFeeService(TransferHub hub, ActiveAccountReader activeAccount, ITransferTokens &tokens,
                                   FeeRecipients recipients)
    : m_hub(std::move(hub)), m_activeAccount(std::move(activeAccount)), m_tokens(tokens),
      m_recipients(std::move(recipients))
{
}

SharedStrategy WalletFeeService::strategy() const
{
    // Checked before the transport is read; queltAddress, chargesFee and isWhiteListToken pass
    // this exception on to their callers.
    if (!m_hub.transports.hasTransport())
        throw std::logic_error("No network is current");
    return m_hub.transports.currentTransport();
}

walletcore::BigInt WalletFeeService::queltFeeEver(const walletcore::BigInt &amount)
{
    return toBigInt(service_fee::nativeFee(toMinorUnits(amount)));
}

QCoro::Task<walletcore::BigInt> WalletFeeService::queltFeeToken(TransferToken token, walletcore::BigInt amount)
{
    // The price is asked for first, so a token that lacks both a price and a registered currency
    // is reported as having no price.
    const std::optional<QString> price = co_await m_tokens.usdPrice(token.root);
    if (!price)
        throw WalletFeeException("Error receive token currency");
    // By root address: a token that shares another's symbol cannot change
    // the decimals this fee is counted in.
    const std::optional<Currency> currency =
        CurrencyRegistry::instance().find(CurrencyKey::ofToken(token.root.toRaw()));
    // There is no fallback to token.decimals: the amount has to be in the minor units of the
    // registered currency, since the fee limits are converted with its digits.
    if (!currency)
        throw UnknownTokenCurrency(token.root);
    co_return toBigInt(
        service_fee::tokenFee(toMinorUnits(amount), currency->decimalDigits, service_fee::parsePrice(*price)));
}

std::optional<walletcore::Address> WalletFeeService::queltAddress() const
{
    // A transport without a network asks with a null type instead of failing, and the recipient
    // table decides the answer.
    const SharedStrategy current = strategy();
    return m_recipients.forNetworkType(current->network ? current->network->networkType() : QString());
}

std::string WalletFeeService::queltFeeEverMessage(const walletcore::BigInt &amount)
{
    // The empty string returned here is what createMessage tests to send the transfer alone. The
    // fee itself goes out with bounce on, unlike the user's transfer.
    const std::optional<walletcore::Address> recipient = queltAddress();
    if (!recipient)
        return {};
    return helpers::encodeInternalMessage(m_hub.core, queltFeeEver(amount), true, *recipient);
}

std::string WalletFeeService::tonMessage(const walletcore::BigInt &amount, const std::optional<QString> &comment,
                                         const walletcore::Address &destination, const std::optional<std::string> &body)
{
    // An explicit body wins and the comment is then ignored. A comment that is set but empty still
    // gets encoded, because just its presence is tested; pass nullopt for a transfer without a
    // body.
    std::optional<std::string> payload = body;
    if (!payload && comment)
        payload = helpers::encodeInternalInput(m_hub.core, commentAbi(),
                                               walletcore::Json{{"comment", comment->toStdString()}}, "transfer");
    // With bounce off, coins sent to an address that has no contract yet stay there instead of
    // returning to the sender.
    return helpers::encodeInternalMessage(m_hub.core, amount, false, destination, payload);
}

WalletFeeService::Sender WalletFeeService::senderOf(const std::optional<walletcore::Address> &address,
                                                    const std::optional<walletcore::PublicKey> &publicKey)
{
    // A complete sender never touches the active account, so such a call works without one. With
    // one half missing, the active account supplies it, and the two halves are not compared: a
    // lone address or key has to belong to the active account.
    if (address && publicKey)
        return {*address, *publicKey};
    const std::optional<walletcore::keystore::KeyAccount> active = m_activeAccount ? m_activeAccount() : std::nullopt;
    if (!active)
        unknownSender();
    Sender sender;
    sender.address = address ? *address : helpers::repackAddress(m_hub.core, active->address());
    // The wallet's own key: it signs the call and derives the state init.
    sender.publicKey = publicKey ? *publicKey : active->account.tonWallet.publicKey;
    // Applies to a key taken from the active account or passed beside a missing address; a
    // complete sender has already returned above.
    if (sender.publicKey.publicKey().isEmpty())
        unknownSender();
    return sender;
}

QCoro::Task<std::string> WalletFeeService::queltFeeTokenMessage(TransferToken token, walletcore::BigInt amount,
                                                                walletcore::Address tokenWallet,
                                                                std::optional<walletcore::Address> senderAddress,
                                                                std::optional<walletcore::PublicKey> senderPublicKey)
{
    // Same path as tokenFeeMessage, with the fee amount left out of the result.
    TokenFeeMessage made = co_await tokenFeeMessage(std::move(token), std::move(amount), std::move(tokenWallet),
                                                    std::move(senderAddress), std::move(senderPublicKey));
    std::string message = std::move(made.message);
    co_return message;
}

QCoro::Task<WalletFeeService::TokenFeeMessage>
WalletFeeService::tokenFeeMessage(TransferToken token, walletcore::BigInt amount, walletcore::Address tokenWallet,
                                  std::optional<walletcore::Address> senderAddress,
                                  std::optional<walletcore::PublicKey> senderPublicKey)
{
    // Starts as an empty message without a token fee, which is the result on a network without a
    // recipient. Of the two other outcomes, just the listed token sets tokenFee, so a caller can
    // tell from it which coin the fee is paid in.
    TokenFeeMessage made;
    const std::optional<walletcore::Address> recipient = queltAddress();
    if (!recipient)
        co_return made;
    // A token off the list pays in the native coin. The fee is reckoned from the fixed attach
    // amount and not from `amount`, which counts token units and has no native value here.
    if (!isWhiteListToken(token.root)) {
        made.message = queltFeeEverMessage(toBigInt(service_fee::kDefaultAttachAmount));
        co_return made;
    }
    // The same condition as in senderOf, so a sender that createMessage would refuse fails here,
    // before the price is requested.
    const std::optional<walletcore::keystore::KeyAccount> active = m_activeAccount ? m_activeAccount() : std::nullopt;
    if (!active && (!senderAddress || !senderPublicKey))
        unknownSender();
    // When senderAddress is missing, the check above has ensured that `active` is set.
    const walletcore::Address owner =
        senderAddress ? *senderAddress : helpers::repackAddress(m_hub.core, active->address());
    // The fee is itself a token transfer: the recipient gets `fee` tokens, while the native amount
    // attached to the message is a separate constant.
    const walletcore::BigInt fee = co_await queltFeeToken(token, amount);
    const walletcore::InternalMessage prepared = co_await m_hub.tokenWallets.prepareTokenTransfer(
        fee, *recipient, owner, token.root, toBigInt(service_fee::kTokenFeeAttachedAmount));
    // Amount and body come from the prepared transfer, but the message is addressed to the
    // caller's token wallet, which has to be the owner's wallet for this root.
    made.message =
        helpers::encodeInternalMessage(m_hub.core, prepared.amount, true, tokenWallet, prepared.body.toStdString());
    made.tokenFee = fee;
    co_return made;
}

std::string WalletFeeService::initContractState(const walletcore::PublicKey &publicKey)
{
    // The state init depends on the key alone, so it fits the sender's address only when this is
    // the key the wallet was created with.
    const auto key = walletcore::abi::parsePublicKey(publicKey.publicKey().toStdString());
    return walletcore::Boc::toBase64(walletcore::abi::EverWallet::stateInit(key));
}

QCoro::Task<UnsignedMessage> WalletFeeService::createMessage(std::string feeMessage, std::string transferMessage,
                                                             std::optional<walletcore::Address> senderAddress,
                                                             std::optional<walletcore::PublicKey> senderPublicKey)
{
    // The sender is settled before the wallet is fetched, as its address selects the wallet and
    // its key is needed in each branch below.
    const Sender sender = senderOf(senderAddress, senderPublicKey);
    const TonWalletState state = co_await m_hub.tonWallets.getWallet(sender.address);
    // A wallet that could not be loaded ends the call, with the load error's text when there is
    // one; its type and deployment state are needed next.
    if (!state.wallet)
        throw TonWalletStateNotInitializedException(sender.address, state.error ? std::optional(state.errorText)
                                                                                : std::nullopt);
    if (state.wallet->walletType().index() != walletcore::WalletTypeMember::everWallet) {
        // Another kind of wallet carries the same two messages, in the same
        // order and with the same send flags, in its own transfer; a kind
        // that cannot (a multisig sends one message at a time, some kinds
        // are not carried) fails with the core's reason.
        std::vector<TonWalletTransferParams> params{transferParamsOf(transferMessage)};
        if (!feeMessage.empty())
            params.push_back(transferParamsOf(feeMessage));
        co_return co_await m_hub.tonWallets.prepareTransfer(sender.address, std::move(params), sender.publicKey);
    }
    // A contract not yet deployed has no code to run the call, so the first message brings the
    // state init along. A deployed wallet gets none.
    std::optional<std::string> stateInit;
    if (!state.wallet->contractState().isDeployed)
        stateInit = initContractState(sender.publicKey);
    // The input's fields have to match the chosen interface: the one-message form takes flags0 and
    // message0, the two-message form also flags1 and message1. The second pair is therefore added
    // only after the branch for an empty fee message.
    walletcore::Json input{{"flags0", kSendFlags}, {"message0", transferMessage}};
    if (feeMessage.empty()) {
        static const std::string transferOnly = walletcore::abi::EverWallet::abi(1);
        co_return helpers::createExternalMessage(m_hub.core, transferOnly, sender.address, input,
                                                 "sendTransactionRaw", sender.publicKey, stateInit);
    }
    input["flags1"] = kSendFlags;
    input["message1"] = feeMessage;
    co_return helpers::createExternalMessage(m_hub.core, sendTransactionRawAbi(), sender.address, input,
                                             "sendTransactionRaw", sender.publicKey, stateInit);
}

QCoro::Task<UnsignedMessage> WalletFeeService::prepareTon(walletcore::BigInt amount, std::optional<QString> comment,
                                                          walletcore::Address destination)
{
    // The transfer carries the whole amount and the fee is a second message beside it, so the
    // wallet has to cover both. No sender is passed on, which makes createMessage use the active
    // account.
    std::string transfer = tonMessage(amount, comment, destination);
    std::string fee = queltFeeEverMessage(amount);
    co_return co_await createMessage(std::move(fee), std::move(transfer));
}

bool WalletFeeService::isWhiteListToken(const walletcore::Address &root) const
{
    // Tokens are matched by root address, never by symbol. A group with an empty list gives false,
    // which sends tokenFeeMessage down the native fee path.
    const SharedStrategy current = strategy();
    const QString group = current->network ? current->network->networkGroup() : QString();
    for (const TransferToken &token : m_tokens.systemTokens(group))
        if (token.root == root)
            return true;
    return false;
}

QCoro::Task<std::optional<TransferToken>>
WalletFeeService::tokenContractAssetByTokenWalletAddress(walletcore::Address tokenWallet)
{
    try {
        // Inside the try, so a missing network also ends as "none". The local copy of the strategy
        // is held across the await, so the group below belongs to the network the details were
        // asked on even if the current one changes meanwhile.
        const SharedStrategy current = strategy();
        const auto details = co_await TokenWallet::getTokenWalletDetails(m_hub.core, tokenWallet, current->core);
        const QString group = current->network ? current->network->networkGroup() : QString();
        for (const TransferToken &token : m_tokens.systemTokens(group))
            if (token.root == details.first.rootAddress)
                co_return token;
    } catch (const std::exception &error) {
        qCDebug(lcWalletFee).noquote() << "No token wallet at" << tokenWallet.toRaw() << error.what();
    }
    co_return std::nullopt;
}

} // namespace quelt::kestrom
