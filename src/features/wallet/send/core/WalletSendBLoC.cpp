/*
 * Drives one transfer from choosing a token or NFT to its result. onEvent() turns selection and
 * cancel events straight into states. A send event goes through sendToken() or sendNft(), which
 * get fees and an unsigned message from the repository and emit a details state. A confirm event
 * goes through confirmToken() or confirmNft(), which share sendConfirmed(). The confirm path works
 * on Shared rather than on the bloc, so a send under way can still reach the result handler after
 * the bloc is destroyed. One instance confirms at most one message, and a success or Error state
 * ends it.
 */
#include "WalletSendBLoC.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quelt::walletsend {

Q_LOGGING_CATEGORY(lcWalletSend, "quelt.wallet.send")

namespace {

QString big(const BigInt &value)
{
    return QString::fromStdString(value.toString());
}

// No token stands for the native coin: sendToken() prepares such a transfer with prepareTon().
QString tokenText(const std::optional<TokenContractAsset> &token)
{
    return token ? token->symbol : QStringLiteral("null");
}

QString nftText(const std::optional<Nft> &nft)
{
    return nft ? nft->address.address() : QStringLiteral("null");
}

// Keeps absent and empty apart: an absent text gives "null", an empty one stays empty.
QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

// The collections appear in the texts below only as their number. The cast turns the container's
// size into Qt's signed size type.
qsizetype count(const NftCollections &collections)
{
    return qsizetype(collections.size());
}

} // namespace

namespace event {
QString StartSelectToken::fields() const
{
    return FieldList().add("token", tokenText(token)).add("amount", amount).add("comment", comment);
}
QString EndSelectToken::fields() const
{
    return FieldList().add("token", tokenText(token)).add("amount", amount).add("comment", comment);
}
QString StartSelectNftCollection::fields() const
{
    return FieldList().add("collections", count(collections));
}
QString StartSelectNft::fields() const
{
    return FieldList().add("collections", count(collections)).add("collection", collection.address.address());
}
QString EndSelectNft::fields() const
{
    return FieldList().add("nft", nftText(nft));
}
QString SendToken::fields() const
{
    return FieldList().add("amount", amount).add("token", tokenText(token)).add("comment", comment);
}
// The event also carries the password and the unsigned message. Neither is put into the text, and
// the password must stay out of it when fields are added. The amount is a BigInt here, unlike the
// text amount of SendToken, so it goes through big().
QString ConfirmToken::fields() const
{
    return FieldList()
        .add("amount", big(amount))
        .add("amountMoney", amountMoney.formatWithSymbol())
        .add("repackedDestination", repackedDestination.address())
        .add("token", tokenText(token))
        .add("comment", comment);
}
QString CancelConfirmToken::fields() const
{
    return FieldList().add("token", tokenText(token)).add("amount", amount).add("comment", comment);
}
QString SendNft::fields() const
{
    return FieldList().add("nft", nft.address.address());
}
// Leaves out the password and the unsigned message, as ConfirmToken does.
QString ConfirmNft::fields() const
{
    return FieldList()
        .add("nft", nft.address.address())
        .add("repackedDestination", repackedDestination.address())
        .add("amount", big(amount));
}
QString CancelConfirmNft::fields() const
{
    return FieldList().add("nft", nft.address.address());
}
} // namespace event

namespace state {
// Which fields are filled depends on the way back to this state: the token events fill token,
// amount and comment, the NFT events fill activeTab and nft.
QString Initial::fields() const
{
    return FieldList()
        .add("token", tokenText(token))
        .add("activeTab", activeTab ? toString(*activeTab) : QStringLiteral("null"))
        .add("nft", nftText(nft))
        .add("amount", optionalText(amount))
        .add("comment", optionalText(comment));
}
QString SelectToken::fields() const
{
    return FieldList().add("token", tokenText(token)).add("amount", amount).add("comment", comment);
}
QString SelectNftCollection::fields() const
{
    return FieldList().add("collections", count(collections));
}
QString SelectNft::fields() const
{
    return FieldList().add("collections", count(collections)).add("collection", collection.address.address());
}
QString PreparingToken::fields() const
{
    return FieldList().add("token", tokenText(token)).add("amount", amount).add("comment", comment);
}
QString PreparingTokenError::fields() const
{
    return FieldList()
        .add("token", tokenText(token))
        .add("amount", amount)
        .add("comment", comment)
        .add("error", error.message());
}
// The amount and the fees appear as plain BigInt values, the service fee as formatted money. The
// unsigned message is left out.
QString DetailsTon::fields() const
{
    return FieldList()
        .add("destination", destination.address())
        .add("amount", big(amount))
        .add("fees", big(fees))
        .add("queltFeeMoney", queltFeeMoney.formatWithSymbol())
        .add("repackedDestination", repackedDestination.address())
        .add("comment", comment);
}
QString DetailsToken::fields() const
{
    return FieldList()
        .add("destination", destination.address())
        .add("token", token.symbol)
        .add("amount", big(amount))
        .add("amountMoney", amountMoney.formatWithSymbol())
        .add("fees", big(fees))
        .add("queltFeeMoney", queltFeeMoney.formatWithSymbol())
        .add("repackedDestination", repackedDestination.address())
        .add("comment", comment);
}
QString PreparingNft::fields() const
{
    return FieldList().add("nft", nft.address.address());
}
QString PreparingNftError::fields() const
{
    return FieldList().add("nft", nft.address.address()).add("error", error.message());
}
QString DetailsNft::fields() const
{
    return FieldList()
        .add("nft", nft.address.address())
        .add("feesMoney", feesMoney.formatWithSymbol())
        .add("repackedDestination", repackedDestination.address())
        .add("amount", big(amount))
        .add("networkType", networkType);
}
// The amount is a money value here: confirmToken() fills it with the event's amountMoney, not with
// its BigInt amount.
QString SuccessToken::fields() const
{
    return FieldList()
        .add("transaction", transaction.id.hash)
        .add("amount", amount.formatWithSymbol())
        .add("networkType", networkType)
        .add("token", tokenText(token))
        .add("comment", comment);
}
QString SuccessNft::fields() const
{
    return FieldList()
        .add("nft", nft.address.address())
        .add("transaction", transaction.id.hash)
        .add("networkType", networkType);
}
QString Error::fields() const
{
    return FieldList().add("error", error.message());
}
} // namespace state

// What a running send needs, held apart from the bloc. The confirm coroutines own a shared_ptr to
// it and can therefore finish after the bloc is destroyed; the repository, the options and the
// handler stay usable then.
struct WalletSendBLoC::Shared {
    std::shared_ptr<IWalletSendEverRepository> repository;
    Options options;
    ResultHandler resultHandler;
    // Turns null by itself when the bloc is destroyed, which emitState() relies on.
    QPointer<WalletSendBLoC> bloc;
    // A send is running, or has run: the message is signed at most once.
    bool sending = false;
    // Set when send() returns or throws, and never cleared. It keeps events out between the end of
    // the send and the final state, when `sending` is already false but the state is still
    // Process.
    bool sent = false;

    // Drops the state when the bloc is gone, so the confirm coroutines need no test of their own.
    void emitState(WalletSendState state)
    {
        if (bloc)
            bloc->emitState(std::move(state));
    }
};

WalletSendBLoC::WalletSendBLoC(std::shared_ptr<IWalletSendEverRepository> repository, Options options,
                               QObject *parent)
    : Bloc(state::Initial{}, parent), m_shared(std::make_shared<Shared>())
{
    m_shared->repository = std::move(repository);
    m_shared->options = std::move(options);
    m_shared->bloc = this;
}

WalletSendBLoC::~WalletSendBLoC() = default;

// The handler is read after the send has succeeded, so it may be set or replaced while the send is
// running. A handler set after that moment is not called; result() still gives the outcome.
void WalletSendBLoC::setResultHandler(ResultHandler handler)
{
    m_shared->resultHandler = std::move(handler);
}

// True from the confirmation until send() answers or throws. Preparing a transfer does not count.
bool WalletSendBLoC::isSending() const
{
    return m_shared->sending;
}

// Builds a new result object from the current state on each call, and answers null unless that
// state is one of the two successes.
SharedWalletSendResult WalletSendBLoC::result() const
{
    return resultOf(state(), m_shared->repository->destination(), m_shared->options);
}

// Takes the state as an argument instead of asking a bloc, because confirmToken() and confirmNft()
// need a result even when the bloc no longer exists. `destination` and `options` supply what the
// success states do not carry.
SharedWalletSendResult resultOf(const WalletSendState &state, const Address &destination,
                                const WalletSendBLoC::Options &options)
{
    if (const auto *success = std::get_if<state::SuccessToken>(&state)) {
        auto result = std::make_shared<WalletSendResultEver>();
        result->transaction = success->transaction;
        result->amount = success->amount;
        // This is the repository's destination, not the repackedDestination that was handed to
        // send().
        result->destination = destination;
        result->comment = success->comment;
        result->network = success->networkType;
        result->token = success->token;
        result->nativeTokenIcon = success->nativeTokenIcon;
        result->hosts = options.hosts;
        result->venomTokenLogo = options.venomTokenLogo;
        return result;
    }
    if (const auto *success = std::get_if<state::SuccessNft>(&state)) {
        auto result = std::make_shared<WalletSendResultEverNft>();
        result->transaction = success->transaction;
        result->nft = success->nft;
        result->destination = destination;
        result->network = success->networkType;
        result->hosts = options.hosts;
        return result;
    }
    return nullptr;
}

namespace {

// PreparingTokenError and PreparingNftError are not final: nothing has been signed by then, so the
// user may change the input or try again.
bool isFinal(const WalletSendState &state)
{
    return std::holds_alternative<state::SuccessToken>(state) || std::holds_alternative<state::SuccessNft>(state)
        || std::holds_alternative<state::Error>(state);
}

} // namespace

QCoro::Task<> WalletSendBLoC::onEvent(WalletSendEvent event)
{
    // Nothing leads out of a final state, and nothing may start a second
    // message once one was confirmed.
    if (isFinal(state()) || m_shared->sending || m_shared->sent)
        co_return;

    if (auto *e = std::get_if<event::StartSelectToken>(&event)) {
        emitState(state::SelectToken{e->token, e->amount, e->comment});
    } else if (auto *e = std::get_if<event::EndSelectToken>(&event)) {
        // Ending the token choice and cancelling the confirmation both lead to Initial with the
        // token, amount and comment the event carries, so the input is not lost on the way back.
        emitState(state::Initial{e->token, std::nullopt, std::nullopt, e->amount, e->comment});
    } else if (auto *e = std::get_if<event::CancelConfirmToken>(&event)) {
        emitState(state::Initial{e->token, std::nullopt, std::nullopt, e->amount, e->comment});
    } else if (auto *e = std::get_if<event::StartSelectNftCollection>(&event)) {
        emitState(state::SelectNftCollection{std::move(e->collections)});
    } else if (auto *e = std::get_if<event::StartSelectNft>(&event)) {
        emitState(state::SelectNft{std::move(e->collections), std::move(e->collection)});
    } else if (auto *e = std::get_if<event::EndSelectNft>(&event)) {
        // Returns to the NFT tab with the chosen NFT. Amount and comment stay absent, as an NFT
        // transfer is prepared from the NFT alone.
        emitState(state::Initial{std::nullopt, WalletTabItem::nft, e->nft, std::nullopt, std::nullopt});
    } else if (auto *e = std::get_if<event::CancelConfirmNft>(&event)) {
        emitState(state::Initial{std::nullopt, WalletTabItem::nft, e->nft, std::nullopt, std::nullopt});
    } else if (auto *e = std::get_if<event::SendToken>(&event)) {
        // A send or confirm event that arrives during a preparation is dropped, not queued.
        // Without this a double click would prepare the same transfer twice.
        if (m_preparing)
            co_return;
        co_await sendToken(std::move(*e));
    } else if (auto *e = std::get_if<event::SendNft>(&event)) {
        if (m_preparing)
            co_return;
        co_await sendNft(std::move(*e));
    } else if (auto *e = std::get_if<event::ConfirmToken>(&event)) {
        if (m_preparing)
            co_return;
        // The callee gets its own reference to Shared and nothing after this await touches the
        // bloc, so the bloc may be destroyed while the send runs.
        co_await confirmToken(m_shared, std::move(*e));
    } else if (auto *e = std::get_if<event::ConfirmNft>(&event)) {
        if (m_preparing)
            co_return;
        co_await confirmNft(m_shared, std::move(*e));
    }
}

// Prepares a native transfer when the event has no token and a token transfer otherwise, and emits
// the details state the user confirms. On failure the input goes into PreparingTokenError together
// with the cause. The repository is held in a local and the bloc is watched through `alive`,
// because the bloc can be destroyed during the await; members may be used after it only once
// `alive` has been tested.
QCoro::Task<> WalletSendBLoC::sendToken(event::SendToken event)
{
    QPointer<WalletSendBLoC> alive(this);
    const std::shared_ptr<IWalletSendEverRepository> repository = m_shared->repository;
    m_preparing = true;
    emitState(state::PreparingToken{event.token, event.amount, event.comment});
    std::exception_ptr failure;
    try {
        if (!event.token) {
            WalletSendPrepareResult result = co_await repository->prepareTon(event.amount, event.comment);
            // A result that arrives after the bloc is gone is simply dropped: nothing has been
            // signed or sent at this stage.
            if (alive)
                emitState(state::DetailsTon{result.destination, result.amount, result.amountMoney, result.fees,
                                            result.feesMoney, result.queltFeeMoney, result.unsignedMessage,
                                            result.repackedDestination, event.comment});
        } else {
            WalletSendPrepareResult result = co_await repository->prepareToken(event.amount, *event.token);
            if (alive)
                emitState(state::DetailsToken{result.destination, *event.token, result.amount, result.amountMoney,
                                              result.fees, result.feesMoney, result.queltFeeMoney, result.currency,
                                              result.unsignedMessage, result.repackedDestination, event.comment});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        // Cleared before the error state goes out, so that a new SendToken given in answer to that
        // state is not dropped by onEvent().
        m_preparing = false;
        if (failure)
            emitState(state::PreparingTokenError{event.token, event.amount, event.comment,
                                                 WalletSendFailure::of(failure)});
    }
    // Rethrown once the state is out, so the task of onEvent() fails as well. This happens even
    // when the bloc is gone and no error state could be emitted.
    if (failure)
        std::rethrow_exception(failure);
}

// Follows the same steps as sendToken(): mark the preparation, await the repository, test `alive`,
// then emit DetailsNft, or PreparingNftError and rethrow. The event is kept by value in the
// coroutine's frame, so its NFT is still there for either state after the await.
QCoro::Task<> WalletSendBLoC::sendNft(event::SendNft event)
{
    QPointer<WalletSendBLoC> alive(this);
    const std::shared_ptr<IWalletSendEverRepository> repository = m_shared->repository;
    m_preparing = true;
    emitState(state::PreparingNft{event.nft});
    std::exception_ptr failure;
    try {
        WalletSendNftPrepareResult result = co_await repository->prepareNft(event.nft);
        if (alive)
            emitState(state::DetailsNft{event.nft, result.feesMoney, result.destination, result.repackedDestination,
                                        result.unsignedMessage, result.amount, result.amountMoney,
                                        repository->networkType()});
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        m_preparing = false;
        if (failure)
            emitState(state::PreparingNftError{event.nft, WalletSendFailure::of(failure)});
    }
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// Does nothing without a handler, or with the null result that resultOf() gives for a state that
// is not a success.
void deliver(const WalletSendBLoC::ResultHandler &handler, const SharedWalletSendResult &result)
{
    if (handler && result)
        handler(result);
}

} // namespace

// Sends the confirmed message for either kind of confirmation; both events have the amount,
// password, repackedDestination and unsignedMessage used here. It has three outcomes: a failing
// send emits Error and rethrows, an aborted transaction emits Error and answers nothing, and
// otherwise the transaction is answered with the state still at Process, leaving the success state
// to the caller.
template <typename Confirmation>
QCoro::Task<std::optional<Transaction>> WalletSendBLoC::sendConfirmed(std::shared_ptr<Shared> shared,
                                                                      Confirmation event)
{
    // Set before the first suspension, so an event handled while the send is awaited already finds
    // it and a second confirmation is ignored.
    shared->sending = true;
    shared->emitState(state::Process{});
    std::optional<Transaction> transaction;
    std::exception_ptr failure;
    try {
        Transaction sent = co_await shared->repository->send(event.amount, event.password, event.repackedDestination,
                                                             event.unsignedMessage);
        transaction = std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    shared->sending = false;
    // Set for a failed send too: an exception does not prove that the message never left, so this
    // bloc must not start another one.
    shared->sent = true;
    if (failure) {
        shared->emitState(state::Error{WalletSendFailure::of(failure)});
        std::rethrow_exception(failure);
    }
    // The message was processed but the transaction did not go through. Error is emitted here, so
    // a caller that gets nothing back just returns.
    if (transaction->aborted) {
        shared->emitState(state::Error{WalletSendFailure::ofText(QStringLiteral("Transaction aborted"))});
        co_return std::nullopt;
    }
    co_return transaction;
}

QCoro::Task<> WalletSendBLoC::confirmToken(std::shared_ptr<Shared> shared, event::ConfirmToken event)
{
    // Read before the send, so the success state names the network that was current when the user
    // confirmed, even if it changes during the await.
    const QString networkType = shared->repository->networkType();
    const std::optional<Transaction> transaction = co_await sendConfirmed(shared, event);
    if (!transaction)
        co_return;
    // The transfer and the service fee (where one is taken): a transaction
    // without them did not do what was confirmed.
    if (transaction->outMessages.size() < shared->repository->transferMessages()) {
        qCWarning(lcWalletSend) << "the transfer's transaction has" << transaction->outMessages.size()
                                << "outgoing messages";
        shared->emitState(state::Error{WalletSendFailure::ofText(QStringLiteral("Error"))});
        co_return;
    }
    const state::SuccessToken success{*transaction,           event.amountMoney,
                                      networkType,            event.token,
                                      shared->repository->nativeTokenIcon(), event.comment};
    // The state goes out before the handler runs, so a handler that asks the bloc finds the
    // success. If the bloc is gone the state is dropped, but the handler still gets its result,
    // built from `success` rather than from the bloc's state.
    shared->emitState(success);
    deliver(shared->resultHandler, resultOf(success, shared->repository->destination(), shared->options));
}

// Does not count outgoing messages as confirmToken() does: a transaction that comes back from
// sendConfirmed(), and so was not aborted, is taken as a success. The result is delivered in the
// same order, first the state, then the handler.
QCoro::Task<> WalletSendBLoC::confirmNft(std::shared_ptr<Shared> shared, event::ConfirmNft event)
{
    const std::optional<Transaction> transaction = co_await sendConfirmed(shared, event);
    if (!transaction)
        co_return;
    const state::SuccessNft success{event.nft, *transaction, shared->repository->networkType()};
    shared->emitState(success);
    deliver(shared->resultHandler, resultOf(success, shared->repository->destination(), shared->options));
}

} // namespace quelt::walletsend
