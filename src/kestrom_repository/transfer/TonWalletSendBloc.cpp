/*
 * Drives one preparation from request to final state. It decides whether the request moves tokens,
 * builds the fee part and the transfer part, joins them into one message, estimates that message
 * and then compares the sender's balance with the cost. Results gather in members as they become
 * known, so an error state can still show the fees found before the failure. The component may be
 * destroyed during an await, so its members are touched again only after a liveness check.
 */
#include "TonWalletSendBloc.h"

#include "ServiceFee.h"

#include <WalletCoreError.h>

#include <CurrencyRegistry.h>

#include <QLoggingCategory>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcTonWalletSend, "quelt.wallet.send")

namespace {

QString moneyText(const std::optional<Money> &money)
{
    return money ? money->formatWithSymbol() : QStringLiteral("null");
}

QString bigText(const std::optional<walletcore::BigInt> &value)
{
    return value ? QString::fromStdString(value->toString()) : QStringLiteral("null");
}

// The tokens a page's body moves out of a token wallet: a token transfer or
// a swap-back; nothing for anything else.
std::optional<walletcore::BigInt> tokensOf(const std::optional<walletcore::KnownPayload> &payload)
{
    if (!payload)
        return std::nullopt;
    // The index is checked before get, which must name the alternative actually held.
    switch (payload->index()) {
    case walletcore::KnownPayloadMember::tokenOutgoingTransfer:
        return payload->get<walletcore::KnownPayloadMember::tokenOutgoingTransfer>().tokens;
    case walletcore::KnownPayloadMember::tokenSwapBack:
        return payload->get<walletcore::KnownPayloadMember::tokenSwapBack>().tokens;
    default:
        return std::nullopt;
    }
}

QString textOf(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

} // namespace

QString TonWalletSendCalculatingError::fields() const
{
    return FieldList().add("error", error).add("fee", bigText(fee)).add("queltFee", moneyText(queltFee));
}

QString TonWalletSendEstimateFailed::fields() const
{
    return FieldList().add("error", error).add("queltFee", moneyText(queltFee));
}

QString TonWalletSendReadyToSend::fields() const
{
    return FieldList().add("fee", bigText(fee)).add("queltFee", queltFee.formatWithSymbol());
}

// The destination is copied before the request is moved from. This relies on repackedDestination
// being declared ahead of m_request, since members are initialised in declaration order.
TonWalletSendBloc::TonWalletSendBloc(Request request, TransferHub hub, WalletFeeService &fees, QObject *parent)
    : Bloc(TonWalletSendLoading{}, parent), repackedDestination(request.destination), m_request(std::move(request)),
      m_hub(std::move(hub)), m_fees(fees)
{
}

TonWalletSendBloc::~TonWalletSendBloc() = default;

// A message still being created is not in m_message yet; prepare disposes that one itself when it
// finds the component closed.
void TonWalletSendBloc::closeBloc()
{
    if (m_message)
        m_message->dispose();
    close();
}

QCoro::Task<> TonWalletSendBloc::onEvent(TonWalletSendEvent event)
{
    Q_UNUSED(event);
    co_await prepare();
}

QCoro::Task<> TonWalletSendBloc::prepare()
{
    // Becomes null when the component is destroyed, which lets the resumed coroutine notice that
    // its members are gone.
    QPointer<TonWalletSendBloc> alive(this);
    const walletcore::Address sender = m_request.sender;
    std::optional<QString> failure;
    try {
        const std::optional<TransferToken> token =
            co_await m_fees.tokenContractAssetByTokenWalletAddress(m_request.destination);
        if (!alive)
            co_return;
        const std::optional<walletcore::BigInt> tokenAmount = tokensOf(m_request.payload);
        // Both halves are needed: a destination known as a token wallet and a body that moves
        // tokens. A plain comment sent to a token wallet is therefore charged as a native
        // transfer.
        const bool isToken = token && tokenAmount;

        // The sender's own key, when the sender is one of the user's
        // accounts; the active account's otherwise.
        std::optional<walletcore::PublicKey> senderKey;
        if (m_hub.findAccount)
            if (const auto account = m_hub.findAccount(sender))
                senderKey = account->account.tonWallet.publicKey;

        // Named, not converted inside the awaited calls.
        const std::optional<walletcore::Address> senderAddress = sender;
        // The transfer goes to the canonical destination, while the token lookup above used the
        // address as the page gave it.
        std::string transfer =
            m_fees.tonMessage(m_request.amount, m_request.comment, repackedDestination, m_request.body);
        std::string fee;
        // The token fee the message carries is the one shown: a price is
        // asked once.
        std::optional<walletcore::BigInt> tokenFee;
        if (isToken) {
            WalletFeeService::TokenFeeMessage made =
                co_await m_fees.tokenFeeMessage(*token, *tokenAmount, repackedDestination, senderAddress, senderKey);
            if (!alive)
                co_return;
            fee = std::move(made.message);
            tokenFee = made.tokenFee;
        } else {
            fee = m_fees.queltFeeEverMessage(m_request.amount);
        }
        UnsignedMessage message =
            co_await m_fees.createMessage(std::move(fee), std::move(transfer), senderAddress, senderKey);
        // The liveness test must come first, because isClosed reads the component. The message is
        // still a local here, so it can be disposed even when the component is gone.
        if (!alive || isClosed()) {
            message.dispose();
            co_return;
        }
        m_message = std::make_shared<UnsignedMessage>(std::move(message));

        // The executor runs the message on the sender's current state; a
        // run that fails has no fee to show, never a made-up one. The
        // estimate holds the message while it runs.
        const std::shared_ptr<UnsignedMessage> estimating = m_message;
        std::optional<QString> estimateFailure;
        try {
            const walletcore::BigInt estimated = co_await m_hub.tonWallets.estimateFees(sender, *estimating);
            if (!alive)
                co_return;
            m_fee = estimated;
        } catch (const walletcore::WalletCoreError &error) {
            // Kept instead of ending the preparation, so the service fee can still be worked out
            // and shown beside the failure. Exceptions of other types go to the outer handler.
            estimateFailure = textOf(error);
        }
        if (!alive)
            co_return;

        const TonWalletState state = co_await m_hub.tonWallets.getWallet(sender);
        if (!alive)
            co_return;
        // Without a wallet there is no balance to compare. The service fee is passed as empty
        // because it has not been worked out yet.
        if (!state.wallet) {
            const QString error = state.errorText.isEmpty() ? QStringLiteral("The wallet is not subscribed")
                                                            : state.errorText;
            emitState(TonWalletSendCalculatingError{error, m_fee, std::nullopt});
            co_return;
        }
        const MinorUnits balance = toMinorUnits(state.wallet->contractState().balance);

        // Stays zero when the fee is paid in tokens, so that the balance check below does not add
        // token units to native ones.
        MinorUnits nativeServiceFee = 0;
        if (isToken && tokenFee) {
            m_queltFee = Money::ofRegistered(toMinorUnits(*tokenFee), CurrencyKey::ofToken(token->root.toRaw()));
        } else {
            // A token that left the list meanwhile paid the native fee of
            // a token transfer.
            const walletcore::BigInt base =
                isToken ? toBigInt(service_fee::kDefaultAttachAmount) : m_request.amount;
            // Without a recipient on this network nothing is taken.
            if (m_fees.chargesFee())
                nativeServiceFee = toMinorUnits(WalletFeeService::queltFeeEver(base));
            // Even a zero fee becomes a money value in the network's coin, because the ready state
            // requires one.
            const SharedStrategy strategy = m_hub.transports.currentTransport();
            m_queltFee = Money::ofRegistered(nativeServiceFee, CurrencyKey::ofCode(strategy->nativeTokenTicker));
        }

        // Must precede the sum below, which reads m_fee; a failed estimate may have left it empty.
        if (estimateFailure) {
            emitState(TonWalletSendEstimateFailed{*estimateFailure, m_queltFee});
            co_return;
        }
        // A service fee in the native coin leaves the same balance.
        const MinorUnits required = toMinorUnits(*m_fee) + toMinorUnits(m_request.amount) + nativeServiceFee;
        // The balance must exceed the cost. With an amount of 2000000000, a blockchain fee of
        // 10000000 and a service fee of 10000000, required is 2020000000: a balance of exactly
        // that is refused and 2020000001 passes.
        if (balance <= required) {
            emitState(TonWalletSendCalculatingError{QStringLiteral("Insufficient fund"), m_fee, std::nullopt});
            co_return;
        }
        emitState(TonWalletSendReadyToSend{*m_fee, *m_queltFee});
    } catch (const std::exception &error) {
        failure = textOf(error);
    }
    // The exception may have come out of an await that outlived the component, so liveness is
    // checked once more before the state is emitted.
    if (!failure || !alive)
        co_return;
    qCCritical(lcTonWalletSend).noquote() << "_handleSend" << *failure;
    emitState(TonWalletSendCalculatingError{*failure, m_fee, m_queltFee});
}

} // namespace quelt::kestrom
