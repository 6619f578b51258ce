/*
 * Drives an ether or token transfer from form to success, one asynchronous step at a time. Send
 * fetches a quote and then the balance, which become Details; Confirm submits with the quote
 * carried in the event and ends in Success or back in Details with an error. Both steps are static
 * coroutines holding the repository themselves and the bloc only through a QPointer, so they can
 * finish after the bloc is destroyed.
 */
#include "WalletSendEthereumBLoC.h"

#include "EthereumSendAmounts.h"

namespace quelt::sendeth {

// Token amounts are left out of the sum because they don't come from the ether balance; only the
// fee is then compared with it.
bool Details::insufficientFunds() const
{
    std::optional<chains::UInt256> spent;
    if (!token) {
        // An amount that does not read cannot be paid either.
        spent = parseAmount(amount, EtherDecimals);
        if (!spent)
            return true;
    }
    return sendeth::insufficientFunds(ethBalance, spent, fee());
}

WalletSendEthereumBLoC::WalletSendEthereumBLoC(std::shared_ptr<IWalletSendEthereumRepository> repository,
                                               QObject *parent)
    : Bloc(Initial{}, parent), m_repository(std::move(repository))
{
}

QCoro::Task<> WalletSendEthereumBLoC::onEvent(Event event)
{
    // Events are dropped here, not queued, so the sender must add them again once the step ends.
    if (m_busy)
        co_return;
    // Selecting and cancelling are accepted in any state while idle, and the new state is built
    // from the event's own texts, not from the old state.
    if (auto *e = std::get_if<StartSelect>(&event)) {
        emitState(Select{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<EndSelect>(&event)) {
        emitState(Initial{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<CancelConfirm>(&event)) {
        emitState(Initial{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<Send>(&event)) {
        // Only the form sends.
        if (std::holds_alternative<Initial>(state()) || std::holds_alternative<PreparingError>(state()))
            co_await prepare(QPointer<WalletSendEthereumBLoC>(this), m_repository, std::move(*e));
    } else if (auto *e = std::get_if<Confirm>(&event)) {
        // Only the details confirm: a late click on the success screen sends nothing.
        if (std::holds_alternative<Details>(state()))
            co_await confirm(QPointer<WalletSendEthereumBLoC>(this), m_repository, std::move(*e));
    }
}

QCoro::Task<> WalletSendEthereumBLoC::prepare(QPointer<WalletSendEthereumBLoC> self,
                                              std::shared_ptr<IWalletSendEthereumRepository> repository, Send send)
{
    // Set before the first suspension, so an event arriving during the requests already finds the
    // flow busy.
    self->m_busy = true;
    self->emitState(Preparing{send.token, send.amount, send.comment});
    std::optional<SendError> failure;
    Details details;
    try {
        if (send.token)
            details.quote = co_await repository->feeToken(send.amount, send.destinationAddress, *send.token,
                                                          send.fromAddress);
        else
            details.quote = co_await repository->feeEthereum(send.amount, send.fromAddress, send.destinationAddress);
        // Asked for only after the quote succeeded; a failure of either request leads to the same
        // PreparingError.
        details.ethBalance = co_await repository->balance(send.fromAddress);
    } catch (...) {
        failure = SendError::of(std::current_exception());
    }
    // The bloc may have been destroyed while the requests ran, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // Cleared before the state goes out, so a listener that answers the new state with an event is
    // not ignored.
    self->m_busy = false;
    if (failure) {
        self->emitState(PreparingError{send.token, send.amount, send.comment, *failure});
        co_return;
    }
    details.amount = send.amount;
    // Text for display only; the fee and the signing use the numeric price in the quote.
    details.gasPrice = gasPriceText(details.quote.gasPrice);
    details.token = send.token;
    details.comment = send.comment;
    self->emitState(std::move(details));
}

QCoro::Task<> WalletSendEthereumBLoC::confirm(QPointer<WalletSendEthereumBLoC> self,
                                              std::shared_ptr<IWalletSendEthereumRepository> repository,
                                              Confirm confirm)
{
    self->m_busy = true;
    self->emitState(Process{});
    std::exception_ptr failure;
    QString hash;
    try {
        hash = co_await repository->sendTransaction(confirm.destinationAddress, confirm.amount, confirm.address,
                                                    confirm.password, confirm.token, confirm.quote);
    } catch (...) {
        failure = std::current_exception();
    }
    // Placed ahead of the self check so that it also runs when the bloc is gone or the send
    // failed.
    confirm.password.fill(QChar(u'\0'));
    if (!self)
        co_return;
    self->m_busy = false;
    if (!failure) {
        self->emitState(Success{confirm.amount, hash, confirm.token, confirm.comment});
        co_return;
    }
    // Details are rebuilt from the event with the same quote and balance, so the user can confirm
    // again without a new preparation. The flow is already idle and showing the error when an
    // unexpected failure is rethrown.
    const SendError error = SendError::of(failure);
    self->emitState(Details{confirm.amount, confirm.quote, confirm.gasPrice, confirm.ethBalance, confirm.token,
                            confirm.comment, error});
    // The flow's own failures end here; anything else is also reported.
    if (error.kind == SendErrorKind::other)
        std::rethrow_exception(failure);
}

} // namespace quelt::sendeth
