/*
 * Drives a Tron transfer from the typed form to the chain's receipt. A send event prepares the raw
 * transaction, fee and balances and ends in Details or a preparing error; a confirmation is
 * accepted only from Details, signs and broadcasts, then waits for the receipt before it reports
 * success. m_busy keeps the two long operations from overlapping, and m_signed keeps the last
 * signed transaction so that a repeated confirmation sends the same bytes. Both operations may
 * outlive the object and check for that before touching it after a wait.
 */
#include "WalletSendTronBLoC.h"

#include "ChainError.h"
#include "SecureBytes.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcTronSendFlow, "quelt.wallet.send.tron.flow")

namespace quelt {

using Kind = WalletSendTronError::Kind;

namespace {

QString tokenText(const std::optional<TronToken> &token)
{
    return token ? token->symbol + u'(' + token->contract + u')' : QStringLiteral("null");
}

// Shows only the transaction's id in hex, not its contents.
QString rawText(const TronTransactionRaw &raw)
{
    return raw ? QString::fromLatin1(raw->id().toHex()) : QStringLiteral("null");
}

// The prepared transfer a confirmation and its cancellation carry (never
// the password).
template <typename Event>
FieldList preparedTransferFields(FieldList list, const Event &event)
{
    return list.add("amount", event.amount)
        .add("destinationAddress", event.destinationAddress)
        .add("transactionRaw", rawText(event.transactionRaw))
        .add("feeLimit", event.feeLimit)
        .add("token", tokenText(event.token))
        .add("comment", event.comment);
}

// Node refusals and lost answers are expected; anything else is a fault the
// error reporting should see.
bool isExpected(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is found out; the pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const WalletSendTronException &) {
        return true;
    } catch (const chains::ChainError &) {
        return true;
    } catch (...) {
    }
    return false;
}

// The node already holds a transaction with these bytes: an earlier
// broadcast reached it even though its answer did not reach us.
bool isDuplicate(const TronBroadcastResult &result)
{
    // Read from the raw reply, since `success` is false for this case as well. A reply without a
    // code compares as an empty string and is no duplicate.
    return result.reply.value(QLatin1String("code")).toString() == QLatin1String("DUP_TRANSACTION_ERROR");
}

// Nodes write a refusal's message as the hex of its UTF-8 text; shown as
// that text when it decodes to one, as it came otherwise.
QString readableMessage(const QString &message)
{
    // Whole bytes only, so an odd number of digits or an empty message is returned unchanged.
    // "4f4b" matches and reads as "OK".
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9a-fA-F]{2})+$"));
    if (!hex.match(message).hasMatch())
        return message;
    const QByteArray bytes = QByteArray::fromHex(message.toLatin1());
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input. "face" passes the hex pattern, but its byte FA is not valid UTF-8, so the word
    // stays as it is.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return message;
    // Valid UTF-8 can still be binary data: "00" decodes to a control character and is shown as
    // "00".
    for (const QChar c : text) {
        if (!c.isPrint() && !c.isSpace())
            return message;
    }
    return text;
}

} // namespace

QString TronFormTag::tokenText(const std::optional<TronToken> &token) { return quelt::tokenText(token); }

QString ConfirmWalletSendTronEvent::fields() const
{
    return preparedTransferFields(FieldList().add("ownAddress", ownAddress), *this);
}
QString CancelConfirmWalletSendTronEvent::fields() const { return preparedTransferFields(FieldList(), *this); }
QString PreparingErrorWalletSendTronState::fields() const
{
    return formFieldList().add("error", error.toString());
}
QString DetailsWalletSendTronState::fields() const
{
    return FieldList()
        .add("amount", amount)
        .add("fee", fee)
        .add("transactionRaw", rawText(transactionRaw))
        .add("destinationAddress", destinationAddress)
        .add("ownAddress", ownAddress)
        .add("token", tokenText(token))
        .add("comment", comment)
        .add("error", error ? error->toString() : QStringLiteral("null"))
        .add("feeLimit", feeLimit);
}
QString SuccessWalletSendTronState::fields() const
{
    return FieldList()
        .add("amount", amount)
        .add("result", result)
        .add("token", tokenText(token))
        .add("comment", comment);
}

WalletSendTronBLoC::WalletSendTronBLoC(std::shared_ptr<IWalletSendTronRepository> repository, QObject *parent)
    : Bloc(InitialWalletSendTronState{}, parent), m_repository(std::move(repository))
{
}

WalletSendTronBLoC::~WalletSendTronBLoC() = default;

QCoro::Task<> WalletSendTronBLoC::onEvent(WalletSendTronEvent event)
{
    if (auto *e = std::get_if<StartSelectWalletSendTronEvent>(&event)) {
        // Opening and closing the token list works even while an operation runs, which is why
        // send() checks the state again before it shows its outcome.
        emitState(SelectWalletSendTronState{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<EndSelectWalletSendTronEvent>(&event)) {
        emitState(InitialWalletSendTronState{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<CancelConfirmWalletSendTronEvent>(&event)) {
        // While busy the cancellation is dropped, as a transfer on its way out cannot be called
        // back from here.
        if (!m_busy)
            emitState(InitialWalletSendTronState{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<SendWalletSendTronEvent>(&event)) {
        if (m_busy)
            co_return;
        co_await send(QPointer<WalletSendTronBLoC>(this), m_repository, std::move(*e));
    } else if (auto *e = std::get_if<ConfirmWalletSendTronEvent>(&event)) {
        // confirm() reads the Details state without checking, so this test has to come first. A
        // second click during a running confirmation ends here too.
        if (m_busy || !std::holds_alternative<DetailsWalletSendTronState>(state()))
            co_return;
        co_await confirm(QPointer<WalletSendTronBLoC>(this), m_repository, std::move(*e));
    }
}

// Takes a guarded pointer and its own share of the repository, because the object may be destroyed
// while a request is pending.
QCoro::Task<> WalletSendTronBLoC::send(QPointer<WalletSendTronBLoC> self,
                                       std::shared_ptr<IWalletSendTronRepository> repository,
                                       SendWalletSendTronEvent event)
{
    self->m_busy = true;
    // Kept as a copy to recognise, after the waits, whether this preparation is still the one on
    // screen.
    const PreparingWalletSendTronState preparing{event.token, event.amount, event.comment};
    self->emitState(preparing);
    std::optional<DetailsWalletSendTronState> details;
    std::optional<WalletSendTronError> failure;
    try {
        // Comes before the first request, so an amount that does not read costs no network call.
        const std::optional<chains::UInt256> value = repository->parseAmount(event.amount, event.token);
        if (!value)
            throw WalletSendTronException(WalletSendTronError::of(Kind::InvalidFormat));
        const QString own = event.fromAddress.trimmed();
        const TronTransactionRaw raw = co_await repository->transactionRaw(*value, event.destinationAddress, own,
                                                                           event.token);
        const TronTransferFee fee = co_await repository->transactionFee(event.destinationAddress, own, raw, event.token);
        const chains::UInt256 trx = co_await repository->trxBalance(own);
        if (event.token) {
            const chains::UInt256 tokenBalance = co_await repository->trc20Balance(own, event.token->contract);
            // The token amount and the TRX fee come from separate balances, and either one can
            // fall short: 50 tokens do not help an account holding 5 sun against a fee of 10.
            if (tokenBalance < *value || trx < chains::UInt256(fee.fee))
                throw WalletSendTronException(WalletSendTronError::of(Kind::InsufficientFunds));
        } else if (trx < *value + chains::UInt256(fee.fee)) {
            // Amount and fee leave the same balance here: sending 1000000 sun at a fee of 100000
            // needs 1100000.
            throw WalletSendTronException(WalletSendTronError::of(Kind::InsufficientFunds));
        }
        details = DetailsWalletSendTronState{event.amount, fee.fee, raw, event.destinationAddress, own,
                                             event.token, event.comment, std::nullopt, fee.feeLimit};
    } catch (...) {
        // Every failure becomes a state and none is rethrown, so the code below runs and clears
        // m_busy.
        failure = WalletSendTronError::fromException(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_busy = false;
    // The user may have opened the token list meanwhile: a late answer does
    // not take the screen away from them.
    const auto *current = std::get_if<PreparingWalletSendTronState>(&self->state());
    // The comparison covers the contents as well as the type. If the list was opened and closed
    // meanwhile, the state is Initial and the outcome is dropped.
    if (!current || !(*current == preparing))
        co_return;
    // If `details` is empty, the catch block has set `failure`.
    if (details)
        self->emitState(std::move(*details));
    else
        self->emitState(PreparingErrorWalletSendTronState{event.token, event.amount, event.comment, *failure});
}

QCoro::Task<> WalletSendTronBLoC::confirm(QPointer<WalletSendTronBLoC> self,
                                          std::shared_ptr<IWalletSendTronRepository> repository,
                                          ConfirmWalletSendTronEvent event)
{
    self->m_busy = true;
    // Copied before the next line replaces the state. The displayed fee is taken from it; the
    // other values come from the event.
    const DetailsWalletSendTronState shown = std::get<DetailsWalletSendTronState>(self->state());
    self->emitState(ProcessWalletSendTronState{});
    // The state to return to on failure. It holds the same raw transaction object, so confirming
    // again can match m_signed.
    DetailsWalletSendTronState back{event.amount,       shown.fee,   event.transactionRaw,
                                    event.destinationAddress, event.ownAddress, event.token,
                                    event.comment,      std::nullopt, event.feeLimit};
    std::optional<QString> transactionId;
    std::exception_ptr error;
    QString password = std::move(event.password);
    try {
        std::optional<chains::TronTransaction> signedTransaction;
        // Every confirmation proves the password and the key again; a raw
        // transaction signed before goes out as those same bytes.
        const chains::TronTransaction made =
            co_await repository->signTransaction(event.feeLimit, event.ownAddress, password, event.transactionRaw);
        // Wiped as soon as the signature exists, ahead of the long waits for the network.
        crypto::wipe(password);
        if (!self)
            co_return;
        const std::optional<Signed> &earlier = self->m_signed;
        // The raw transaction is compared by pointer. The fee limit counts too, because a token
        // transfer is signed with it and another limit makes another transaction.
        if (earlier && earlier->raw == event.transactionRaw && earlier->feeLimit == event.feeLimit) {
            signedTransaction = earlier->transaction;
        } else {
            signedTransaction = made;
            // Stored before the broadcast: if the answer gets lost, the next confirmation resends
            // these bytes, the node reports a duplicate, and the flow goes on to the receipt
            // instead of paying twice.
            self->m_signed = Signed{event.transactionRaw, event.feeLimit, made};
        }
        // Taken from the signed transaction, not the raw one, as signing a token transfer applies
        // the fee limit.
        const QString id = QString::fromLatin1(signedTransaction->id().toHex());
        const qint64 expiration = signedTransaction->expiration();
        const TronBroadcastResult result = co_await repository->broadcast(*signedTransaction);
        if (!result.success && !isDuplicate(result))
            throw WalletSendTronException(WalletSendTronError::transaction(readableMessage(result.error), result.reply));
        if (!result.success)
            qCInfo(lcTronSendFlow) << "the node already had the transaction; waiting for its receipt";
        // Throws when the transfer failed on chain or expired, which leaves transactionId empty
        // and leads to the error path.
        co_await repository->waitForReceipt(id, expiration);
        transactionId = id;
    } catch (...) {
        error = std::current_exception();
    }
    // Covers the path where signing threw before the first wipe.
    crypto::wipe(password);
    if (!self)
        co_return;
    // Cleared before a state goes out, so an event sent in response is not dropped as busy.
    self->m_busy = false;
    if (transactionId) {
        self->emitState(SuccessWalletSendTronState{event.amount, *transactionId, event.token, event.comment});
        co_return;
    }
    back.error = WalletSendTronError::fromException(error);
    // The details return with the error before anything is rethrown, so the page does not stay in
    // Process on an unexpected fault.
    self->emitState(std::move(back));
    if (!isExpected(error))
        std::rethrow_exception(error);
}

} // namespace quelt
