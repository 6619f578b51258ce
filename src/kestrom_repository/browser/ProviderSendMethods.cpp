// The methods that move value or call contracts for a page: transfers from
// the user's wallets (always with the program's service-fee message in the
// same wallet call), their fee estimate, and external messages to
// contracts, signed with the user's key or unsigned.

#include "InpageTransfers.h"
#include "PageRecords.h"
#include "ProviderMethodsImpl.h"

#include <AbiHelpers.h>

#include <QJsonArray>
#include <QLoggingCategory>

#include <map>

namespace quelt::kestrom::provider {

namespace {
Q_LOGGING_CATEGORY(lcSend, "quelt.wallet.browser.InpageProvider")

using page::Json;
using walletcore::Address;
using walletcore::BigInt;
using walletcore::PublicKey;

// The largest amount a message can carry (coins are 120-bit).
const BigInt &maxAmount()
{
    // This is 2^120 - 1, a number of 37 digits. amountOf compares against it, so
    // 1329227995784915872903807060280344575 passes and the same number ending in 6 is refused.
    static const BigInt max = BigInt::fromDecimal("1329227995784915872903807060280344575");
    return max;
}

// How many ignored simulation errors a page may list per phase.
constexpr qsizetype kMaxIgnoredCodes = 256;

IInpageTransfers &transfersOf(const ProviderCall &call)
{
    // The callers do this first, so a service without transfers fails before a parameter is read
    // or a subscription is taken. The returned reference is kept across awaits, so the transfers
    // object must outlive the coroutines that use it, including a watch that goes on after the
    // reply.
    if (!call.services().transfers)
        throw ProviderError(QStringLiteral("not available"));
    return *call.services().transfers;
}

// A whole number of minor units, as decimal digits only: no sign, no
// fraction, no exponent, nothing a message cannot carry.
BigInt amountOf(const QJsonObject &params)
{
    // A JSON number such as 5 is refused, because isString() is false for it. Taking text only
    // keeps large amounts exact where a JSON double would round them.
    const QJsonValue value = params.value(QStringLiteral("amount"));
    const QString text = value.toString();
    // The limit of 40 characters keeps a huge text away from the parser and still leaves room for
    // the 37 digits of the largest amount. "-5", "1.5" and "1e9" each hold a character outside 0
    // to 9, which clears the flag in the loop.
    bool digits = value.isString() && !text.isEmpty() && text.size() <= 40;
    for (const QChar c : text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    std::optional<BigInt> amount;
    if (digits)
        amount = BigInt::parse(text.toStdString());
    // A text that failed the digit test left amount empty and gets the same error as one that is
    // too large. "0" passes.
    if (!amount || *amount > maxAmount())
        throw ProviderError(QStringLiteral("Amount is wrong"));
    return *amount;
}

std::optional<std::string> optionalStdText(const QJsonObject &params, const char *key)
{
    const auto text = page::optionalText(params, key);
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

// The page's list of ignored simulation errors, each {"code", "address"};
// a missing list stays missing.
IgnoredCodes ignoredCodes(const QJsonObject &params, const char *key)
{
    // Null and undefined give nullopt while an empty list gives an empty vector, so "not given"
    // stays distinct from "nothing to ignore".
    const QJsonValue value = params.value(QLatin1String(key));
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // Builds the error and leaves the throw to the caller. For the key "ignoredActionPhaseCodes"
    // and a value that is no list, the text is: Invalid params: "ignoredActionPhaseCodes" must be
    // a list.
    const auto invalid = [key](const char *what) {
        return ProviderError(QStringLiteral("Invalid params: \"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
    };
    if (!value.isArray())
        throw invalid("must be a list");
    const QJsonArray list = value.toArray();
    // Tested before the entries are walked, so an oversized list costs no work per entry: 256
    // entries pass, 257 fail.
    if (list.size() > kMaxIgnoredCodes)
        throw invalid("lists too many codes");
    std::vector<walletcore::IgnoreTransactionTreeSimulationError> codes;
    for (const QJsonValue &item : list) {
        if (!item.isObject())
            throw invalid("must list objects");
        const QJsonObject entry = item.toObject();
        // The bounds are those of a signed 32-bit integer, so 2147483647 is accepted and
        // 2147483648 is not. A missing code comes back empty and is refused next, since such an
        // entry would name no error.
        const auto code = page::optionalInteger(entry, "code", std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max());
        if (!code)
            throw invalid("must give each entry a \"code\"");
        walletcore::IgnoreTransactionTreeSimulationError error;
        error.code = *code;
        // The address may be left out; the field then stays as the struct's default made it.
        if (const auto address = page::optionalText(entry, "address"))
            error.address = Address(*address);
        codes.push_back(std::move(error));
    }
    return codes;
}

// --- Subscriptions made for a call -------------------------------------------
// A subscription one call makes may be what a parallel call of the same
// wallet (or the same page's contract) relies on: the last call that
// relies on it drops it, and one that was there before any call stays.
std::map<QString, int> &heldByCalls()
{
    // One count per key for the whole process, shared by the coroutines that run in parallel. The
    // map has no lock, so takeHold and releaseHold must be called on one thread. An entry lives
    // from the first hold on a key to the last release.
    static std::map<QString, int> held;
    return held;
}
// The "wallet:" and "contract:" prefixes keep the two kinds of key apart in the one map, even for
// the same address.
QString walletKey(const Address &address) { return QStringLiteral("wallet:") + address.address(); }
QString contractKey(const Address &address, const QString &origin, const QString &tabId)
{
    // Origin and tab are part of the key because a contract is subscribed per page: two tabs of
    // one site that use the same contract are counted separately.
    return QStringLiteral("contract:%1\n%2\n%3").arg(address.address(), origin, tabId);
}

// Takes a hold when a call's subscription is in use or none exists; true
// when the caller must subscribe.
bool takeHold(const QString &key, bool exists, bool &held)
{
    // There are three outcomes. An entry is found: the count grows and the caller holds without
    // subscribing. A subscription exists without an entry: no call made it, and held is left as
    // passed in, so callers must start it as false. Neither exists: the caller holds and must
    // subscribe.
    auto &map = heldByCalls();
    // The map is asked before exists. A subscription made by a call exists too, and testing that
    // first would leave a parallel call without a hold, so the first call to finish would drop
    // what the other still uses.
    if (const auto found = map.find(key); found != map.end()) {
        ++found->second;
        held = true;
        return false;
    }
    if (exists)
        return false;
    // The entry is written before the caller awaits its subscribe, so a call that arrives
    // meanwhile raises the count to 2 and does not subscribe a second time.
    map[key] = 1;
    held = true;
    return true;
}
// True when the caller held the last hold and must drop the subscription.
bool releaseHold(const QString &key)
{
    // Traced for calls A and B on one wallet: A sets 1 and subscribes, B makes it 2, A's release
    // leaves 1 and returns false, B's release reaches 0, erases the entry and returns true, so B
    // unsubscribes.
    auto &map = heldByCalls();
    const auto found = map.find(key);
    if (found == map.end())
        return false;
    if (--found->second > 0)
        return false;
    map.erase(found);
    return true;
}

// The result tells whether the call owes a releaseWallet: true when it subscribed or joined
// another call's subscription, false when the wallet was subscribed before any call. The sender is
// taken by value, because a reference could dangle once the coroutine suspends.
QCoro::Task<bool> holdWallet(IInpageTransfers &transfers, Address sender)
{
    bool held = false;
    const QString key = walletKey(sender);
    if (!takeHold(key, transfers.hasWallet(sender), held))
        co_return held;
    try {
        auto subscribing = transfers.subscribeWallet(sender);
        co_await std::move(subscribing);
    } catch (...) {
        // An entry left behind by a failed subscribe would make later calls skip subscribing.
        // Giving the hold back is synchronous, which matters here, as co_await is not allowed in a
        // catch block.
        releaseHold(key);
        throw;
    }
    co_return true;
}
// Call this once for a true result of holdWallet and not at all for a false one: an extra release
// would use up the count of a parallel call.
QCoro::Task<void> releaseWallet(IInpageTransfers &transfers, Address sender)
{
    if (!releaseHold(walletKey(sender)))
        co_return;
    try {
        auto dropping = transfers.unsubscribeWallet(sender);
        co_await std::move(dropping);
    } catch (const std::exception &error) {
        // Logged and not passed on, since the transfer has already succeeded or failed and an
        // exception from here would replace that outcome.
        qCWarning(lcSend).noquote() << "dropping a wallet subscription failed:" << QString::fromUtf8(error.what());
    }
}

// Works as holdWallet does, counted per contract, origin and tab. The address must be the one the
// page gave, not the repacked one, because the lookup, the key and the later release have to agree
// on its text.
QCoro::Task<bool> holdContract(IInpageTransfers &transfers, Address address, QString origin, QString tabId)
{
    bool held = false;
    const QString key = contractKey(address, origin, tabId);
    if (!takeHold(key, transfers.hasPageContract(address, origin, tabId), held))
        co_return held;
    try {
        auto subscribing = transfers.subscribePageContract(address, origin, tabId);
        co_await std::move(subscribing);
    } catch (...) {
        releaseHold(key);
        throw;
    }
    co_return true;
}
// Unsubscribing a page contract is not awaited, so unlike releaseWallet this is a plain function
// that needs no coroutine.
void releaseContract(IInpageTransfers &transfers, const Address &address, const QString &origin, const QString &tabId)
{
    if (releaseHold(contractKey(address, origin, tabId)))
        transfers.unsubscribePageContract(address, origin, tabId);
}

// --- Internal transfers --------------------------------------------------------
struct Transfer {
    Address sender;
    QString senderText;
    Address recipient; // repacked
    BigInt amount;
    // What the page asked for. It goes to the approval request, while the message itself is
    // encoded with bounce off.
    bool bounce = false;
    // The payload and the body are set together or not at all. The known payload is derived from
    // the body, so it too is empty when the page sent no payload.
    std::optional<FunctionCall> payload;
    std::optional<std::string> body;
    std::optional<walletcore::KnownPayload> knownPayload;
};

// Reads and checks the transfer parameters for sending and for fee estimates alike. It awaits
// nothing and subscribes to nothing, so a throw on bad input leaves the callers nothing to clean
// up.
Transfer readTransfer(const ProviderCall &call, IKestromCore &core)
{
    Transfer t;
    t.amount = amountOf(call.params);
    t.sender = page::address(call.params, "sender");
    t.senderText = t.sender.address();
    t.recipient = helpers::repackAddress(core, page::address(call.params, "recipient"));
    t.bounce = page::optionalBool(call.params, "bounce").value_or(false);
    // Read so that a malformed one fails; a transfer does not deploy.
    (void)page::optionalText(call.params, "stateInit");
    const QJsonValue payload = call.params.value(QStringLiteral("payload"));
    if (!payload.isNull() && !payload.isUndefined()) {
        t.payload = page::functionCall(payload, "payload");
        // The call is encoded once, and the resulting body is both sent and searched for a known
        // payload. What the approval is told about tokens thus comes from the body of the message,
        // not from the method name the page gave.
        t.body = helpers::encodeInternalInput(core, t.payload->abi.toStdString(), t.payload->params,
                                              t.payload->method.toStdString());
        t.knownPayload = helpers::parseKnownPayload(core, *t.body);
    }
    return t;
}

// The tokens a recognised token transfer moves; none for anything else.
std::optional<BigInt> tokenAmount(const std::optional<walletcore::KnownPayload> &payload)
{
    // An empty result steers serviceFeeMessage to the native fee.
    if (!payload)
        return std::nullopt;
    switch (payload->index()) {
    case walletcore::KnownPayloadMember::tokenOutgoingTransfer:
        return payload->get<walletcore::KnownPayloadMember::tokenOutgoingTransfer>().tokens;
    case walletcore::KnownPayloadMember::tokenSwapBack:
        return payload->get<walletcore::KnownPayloadMember::tokenSwapBack>().tokens;
    default:
        return std::nullopt;
    }
}

// A token transfer to a token wallet of a listed token pays the token fee;
// anything else the native fee on the attached amount.
QCoro::Task<std::string> serviceFeeMessage(IInpageTransfers &transfers, Transfer transfer,
                                           std::optional<Address> sender, std::optional<PublicKey> publicKey)
{
    auto looking = transfers.tokenOfTokenWallet(transfer.recipient);
    const std::optional<TransferToken> token = co_await std::move(looking);
    const std::optional<BigInt> tokens = tokenAmount(transfer.knownPayload);
    // Both parts are needed. A token transfer to the wallet of an unlisted token has tokens but no
    // token; a plain payment to a listed token's wallet has a token but no tokens. Either way the
    // native fee applies.
    if (token && tokens) {
        auto making = transfers.tokenFeeMessage(*token, *tokens, transfer.recipient, std::move(sender),
                                                std::move(publicKey));
        co_return co_await std::move(making);
    }
    co_return transfers.nativeFeeMessage(transfer.amount);
}

// The returned function ends a pending approval with an error, so the coroutine awaiting it throws
// and goes on to its cleanup.
std::function<void()> noPassword(Completer<std::pair<PublicKey, SignInputAuth>> completer)
{
    return [completer]() mutable { completer.fail(ApprovalsHandleException(QStringLiteral("No password"))); };
}
// The contract approval yields just the authorisation, without a key, because there the key is
// already known from the page's request.
std::function<void()> noContractPassword(Completer<SignInputAuth> completer)
{
    return [completer]() mutable { completer.fail(ApprovalsHandleException(QStringLiteral("No password"))); };
}

QJsonObject statusParams(const QString &address, const std::string &hash, const walletcore::Transaction &transaction)
{
    // The hash is the one delayedMessage gave the page, which lets the page match this event to
    // its earlier reply.
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("hash"), QString::fromStdString(hash)},
                       {QStringLiteral("transaction"), page::toPage(page::transaction(transaction))}};
}

QJsonValue delayedMessage(const std::string &hash, const QString &account,
                          const walletcore::PendingTransaction &pending)
{
    // The expiry goes out in whole seconds since the epoch, not in milliseconds.
    return QJsonObject{{QStringLiteral("message"),
                        QJsonObject{{QStringLiteral("hash"), QString::fromStdString(hash)},
                                    {QStringLiteral("account"), account},
                                    {QStringLiteral("expireAt"), qint64(pending.expireAt.value.toSecsSinceEpoch())}}}};
}

// Signs the prepared message with the approved key for the current
// network.
QCoro::Task<SignedMessage> signPrepared(IInpageWallet &wallet, UnsignedMessage &prepared, PublicKey publicKey,
                                        SignInputAuth auth)
{
    // A user may take any time over the sheet: the expiry counts from now.
    prepared.refreshTimeout();
    // prepared refers to an object in the caller's coroutine frame, so the caller must await this
    // task to its end before it disposes of the message. The current network is read here, after
    // the approval, so the signature id does not belong to a network the user has since left.
    auto computing = wallet.signatureId(currentNetwork(wallet));
    const std::optional<std::int32_t> signatureId = co_await std::move(computing);
    // Read after refreshTimeout, so that the message is signed as it stands after the refresh.
    // hash() is hex text while the wallet takes raw bytes: "0aff" becomes the two bytes 0a and ff.
    QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(prepared.hash()));
    auto signing = wallet.sign(std::move(hash), std::move(publicKey), std::move(auth), signatureId);
    const QString signature = co_await std::move(signing);
    co_return prepared.sign(signature.toStdString());
}

// Runs after the delayed transfer returned: waits for its transaction,
// tells the page, then drops the wallet subscription the call made.
QCoro::Task<void> watchTransfer(std::shared_ptr<ProviderCall> call, IInpageTransfers &transfers, Address sender,
                                QString senderText, std::string hash, walletcore::PendingTransaction pending,
                                bool held)
{
    // The transfer does not await this coroutine, so a failed wait has no caller to reach and is
    // logged. The parameters other than transfers are held by value, as sendInternal may have
    // finished long before the wait ends.
    try {
        auto waiting = transfers.waitSending(sender, std::move(pending));
        const walletcore::Transaction transaction = co_await std::move(waiting);
        auto pushing = notify(call, QStringLiteral("messageStatusUpdated"), statusParams(senderText, hash, transaction));
        co_await std::move(pushing);
    } catch (const std::exception &error) {
        qCCritical(lcSend).noquote() << "sendMessageDelayed, waiting transaction" << QString::fromUtf8(error.what());
    }
    // Placed after the try so that a failed wait gives the hold back too. Releasing earlier could
    // drop the subscription while waitSending still relies on it.
    if (held) {
        auto dropping = releaseWallet(transfers, sender);
        co_await std::move(dropping);
    }
}

// Shared body of the plain and the delayed transfer: read the parameters, hold the wallet
// subscription, ask the user, build and sign the message, send it, clean up. The two modes part
// only after signing.
QCoro::Task<QJsonValue> sendInternal(std::shared_ptr<ProviderCall> call, bool delayed)
{
    IInpageTransfers &transfers = transfersOf(*call);
    IInpageWallet &wallet = call->services().wallet;
    // The parameters, both code lists and the origin are read before the hold is taken, so a throw
    // up to that point leaves nothing to undo.
    const Transfer transfer = readTransfer(*call, wallet.core());
    IgnoredCodes compute = ignoredCodes(call->params, "ignoredComputePhaseCodes");
    IgnoredCodes action = ignoredCodes(call->params, "ignoredActionPhaseCodes");
    const QString origin = call->requireOrigin();

    auto holding = holdWallet(transfers, transfer.sender);
    bool held = co_await std::move(holding);
    std::optional<UnsignedMessage> prepared;
    // A catch block may not contain co_await, yet dropping the subscription has to be awaited. The
    // exception is therefore stored, the cleanup runs below the try, and the error is rethrown
    // last.
    std::exception_ptr failure;
    QJsonValue result;
    try {
        // Tested after the await in holdWallet, because the call may have stopped being current
        // meanwhile and the user should then not be asked.
        if (!call->current())
            throw ApprovalsHandleException(QStringLiteral("No password"));
        // The action and compute lists share one type, so swapping them here would still compile.
        auto completer = call->services().approvals.sendMessage(transfer.amount, transfer.bounce, std::move(action),
                                                                std::move(compute), transfer.knownPayload, origin,
                                                                transfer.payload, transfer.recipient, transfer.sender);
        auto refusing = noPassword(completer);
        auto waiting = awaitApproval(call, completer, std::move(refusing));
        // The key comes out of the approval; the page names a sender but no public key. The same
        // key then goes into the fee message, the wallet message and the signature.
        auto [publicKey, auth] = co_await std::move(waiting);

        // Bounce stays off whatever the page asked: a bounced transfer
        // would come back without its service fee.
        const std::string message =
            helpers::encodeInternalMessage(wallet.core(), transfer.amount, false, transfer.recipient, transfer.body);
        // Built after the approval because a token fee message takes the approved key.
        // createMessage then receives it together with the page's message, so one signature covers
        // both.
        auto feeing = serviceFeeMessage(transfers, transfer, transfer.sender, publicKey);
        std::string fee = co_await std::move(feeing);
        auto creating = transfers.createMessage(std::move(fee), message, transfer.sender, publicKey);
        // Kept in an optional declared outside the try, so the cleanup can tell whether there is a
        // message to dispose of.
        prepared.emplace(co_await std::move(creating));
        auto signing = signPrepared(wallet, *prepared, publicKey, std::move(auth));
        const SignedMessage signedMessage = co_await std::move(signing);

        if (delayed) {
            auto handing = transfers.sendUnawaited(transfer.sender, transfer.amount, transfer.recipient, signedMessage);
            const walletcore::PendingTransaction pending = co_await std::move(handing);
            result = delayedMessage(signedMessage.hash, transfer.senderText, pending);
            // The watch takes over the subscription this call made.
            watchTransfer(call, transfers, transfer.sender, transfer.senderText, signedMessage.hash, pending, held);
            // Cleared so that the cleanup below does not release as well. With a parallel call on
            // the same wallet the count is 2, and releasing here and in the watch would bring it
            // to 0 and drop the subscription that call still uses.
            held = false;
        } else {
            auto sending = transfers.send(transfer.sender, transfer.amount, transfer.recipient, signedMessage);
            const walletcore::Transaction transaction = co_await std::move(sending);
            // The task is not awaited, so the reply does not wait for the event to be delivered.
            notify(call, QStringLiteral("messageStatusUpdated"),
                   statusParams(transfer.senderText, signedMessage.hash, transaction));
            result = QJsonObject{{QStringLiteral("transaction"), page::toPage(page::transaction(transaction))}};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, and by then signing no longer uses the message.
    if (prepared)
        prepared->dispose();
    if (held) {
        auto dropping = releaseWallet(transfers, transfer.sender);
        co_await std::move(dropping);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// --- External messages ---------------------------------------------------------
struct External {
    Address recipient; // as the page gave it: the page's subscription is by this text
    Address repacked;
    FunctionCall payload;
    std::optional<std::string> stateInit;
    // Looked at in runOrSend alone, so it takes effect in the calls that wait for a transaction,
    // not in the delayed one.
    bool local = false;
    bool disableSignatureCheck = false;
};

External readExternal(const ProviderCall &call, IKestromCore &core)
{
    External e;
    e.recipient = page::address(call.params, "recipient");
    e.repacked = helpers::repackAddress(core, e.recipient);
    e.stateInit = optionalStdText(call.params, "stateInit");
    e.payload = page::functionCall(call.params.value(QStringLiteral("payload")), "payload");
    e.local = page::optionalBool(call.params, "local").value_or(false);
    const QJsonValue executor = call.params.value(QStringLiteral("executorParams"));
    // An "executorParams" that is not an object counts as absent, which leaves the signature check
    // on.
    if (executor.isObject())
        e.disableSignatureCheck = page::optionalBool(executor.toObject(), "disableSignatureCheck").value_or(false);
    return e;
}

// The decoded output of the page's call; none when it does not decode.
Json outputOf(IKestromCore &core, const FunctionCall &payload, const walletcore::Transaction &transaction)
{
    // The message has already been sent or run by now, so a decoding failure turns into a null
    // output. An error would hide the finished transaction from the page.
    try {
        const auto decoded = helpers::decodeTransaction(core, payload.abi.toStdString(), transaction,
                                                        helpers::Names(payload.method));
        if (decoded)
            return decoded->output;
    } catch (const std::exception &error) {
        qCDebug(lcSend).noquote() << "the transaction does not decode:" << QString::fromUtf8(error.what());
    }
    return nullptr;
}

QCoro::Task<walletcore::Transaction> runOrSend(IInpageTransfers &transfers, External external, QString origin,
                                               QString tabId, SignedMessage message)
{
    // Both branches return a transaction, so the callers build the same reply for a local run and
    // a real send. The check setting matters only to the local run.
    if (external.local) {
        auto running = transfers.executeLocally(external.recipient, std::move(origin), std::move(tabId),
                                                external.disableSignatureCheck, std::move(message));
        co_return co_await std::move(running);
    }
    auto sending = transfers.sendContract(external.recipient, std::move(origin), std::move(tabId), std::move(message));
    co_return co_await std::move(sending);
}

QCoro::Task<void> watchExternal(std::shared_ptr<ProviderCall> call, IInpageTransfers &transfers, Address recipient,
                                QString origin, std::string hash, walletcore::PendingTransaction pending, bool held)
{
    // Copied before the first await, because the release at the end must build the same key that
    // holdContract used.
    const QString tabId = call->state->tabId;
    try {
        auto waiting = transfers.waitContractSending(recipient, origin, tabId, std::move(pending));
        const walletcore::Transaction transaction = co_await std::move(waiting);
        notify(call, QStringLiteral("messageStatusUpdated"), statusParams(recipient.address(), hash, transaction));
    } catch (const std::exception &error) {
        qCCritical(lcSend).noquote() << "sendExternalMessageDelayed, waiting transaction"
                                     << QString::fromUtf8(error.what());
    }
    if (held)
        releaseContract(transfers, recipient, origin, tabId);
}

// Follows the same steps as sendInternal with two differences: the public key comes from the page
// and must pass the permission check, and the message is built before the user is asked.
QCoro::Task<QJsonValue> sendSignedExternal(std::shared_ptr<ProviderCall> call, bool delayed)
{
    IInpageTransfers &transfers = transfersOf(*call);
    IInpageWallet &wallet = call->services().wallet;
    IKestromCore &core = wallet.core();
    const PublicKey publicKey(page::text(call->params, "publicKey"));
    // Runs before the hold is taken, so a refusal needs no cleanup. The address it returns is the
    // account shown to the approval.
    const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, publicKey);
    const External external = readExternal(*call, core);
    const QString origin = call->requireOrigin();
    const QString tabId = call->state->tabId;

    auto holding = holdContract(transfers, external.recipient, origin, tabId);
    bool held = co_await std::move(holding);
    std::optional<UnsignedMessage> prepared;
    std::exception_ptr failure;
    QJsonValue result;
    try {
        // Creating the message first means a call that cannot be encoded fails without bothering
        // the user. The time the approval takes does no harm, since signPrepared refreshes the
        // expiry.
        prepared.emplace(helpers::createExternalMessage(core, external.payload.abi.toStdString(), external.repacked,
                                                        external.payload.params,
                                                        external.payload.method.toStdString(), publicKey,
                                                        external.stateInit));
        if (!call->current())
            throw ApprovalsHandleException(QStringLiteral("No password"));
        auto completer = call->services().approvals.callContractMethod(granted.address, origin, external.payload,
                                                                       publicKey, external.recipient);
        auto refusing = noContractPassword(completer);
        auto waiting = awaitApproval(call, completer, std::move(refusing));
        SignInputAuth auth = co_await std::move(waiting);
        auto signing = signPrepared(wallet, *prepared, publicKey, std::move(auth));
        const SignedMessage signedMessage = co_await std::move(signing);

        if (delayed) {
            auto handing = transfers.sendContractUnawaited(external.recipient, origin, tabId, signedMessage);
            const walletcore::PendingTransaction pending = co_await std::move(handing);
            result = delayedMessage(signedMessage.hash, external.recipient.address(), pending);
            watchExternal(call, transfers, external.recipient, origin, signedMessage.hash, pending, held);
            // As in sendInternal, the watch now owes the release, and keeping the flag would give
            // the same hold back twice.
            held = false;
        } else {
            auto running = runOrSend(transfers, external, origin, tabId, signedMessage);
            const walletcore::Transaction transaction = co_await std::move(running);
            result = QJsonObject{{QStringLiteral("transaction"), page::toPage(page::transaction(transaction))},
                                 {QStringLiteral("output"), page::toPage(outputOf(core, external.payload, transaction))}};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (prepared)
        prepared->dispose();
    if (held)
        releaseContract(transfers, external.recipient, origin, tabId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}
} // namespace

// Replies with the transaction once it is known.
QCoro::Task<QJsonValue> sendMessage(std::shared_ptr<ProviderCall> call) { return sendInternal(std::move(call), false); }

QCoro::Task<QJsonValue> sendMessageDelayed(std::shared_ptr<ProviderCall> call)
{
    // Replies with the message's hash, account and expiry as soon as it is handed over; the
    // transaction follows as an event.
    return sendInternal(std::move(call), true);
}

// Builds the same kind of message as sendInternal, fee message included, so that the estimate
// covers both. Nothing is approved, signed or sent, yet the wallet hold and the prepared message
// need the same cleanup.
QCoro::Task<QJsonValue> estimateFees(std::shared_ptr<ProviderCall> call)
{
    IInpageTransfers &transfers = transfersOf(*call);
    IInpageWallet &wallet = call->services().wallet;
    const Transfer transfer = readTransfer(*call, wallet.core());

    auto holding = holdWallet(transfers, transfer.sender);
    const bool held = co_await std::move(holding);
    std::optional<UnsignedMessage> prepared;
    std::exception_ptr failure;
    QJsonValue result;
    try {
        const std::string message =
            helpers::encodeInternalMessage(wallet.core(), transfer.amount, false, transfer.recipient, transfer.body);
        // No key has been approved at this point, so the sender and the key are left out of the
        // fee message and the key out of createMessage.
        auto feeing = serviceFeeMessage(transfers, transfer, std::nullopt, std::nullopt);
        std::string fee = co_await std::move(feeing);
        auto creating = transfers.createMessage(std::move(fee), message, transfer.sender, std::nullopt);
        prepared.emplace(co_await std::move(creating));
        auto estimating = transfers.estimateFees(transfer.sender, *prepared);
        const BigInt fees = co_await std::move(estimating);
        // Sent as decimal text, because a JSON number read as a double is exact only up to 2^53.
        result = QJsonObject{{QStringLiteral("fees"), QString::fromStdString(fees.toString())}};
    } catch (...) {
        failure = std::current_exception();
    }
    if (prepared)
        prepared->dispose();
    if (held) {
        auto dropping = releaseWallet(transfers, transfer.sender);
        co_await std::move(dropping);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QJsonValue> sendExternalMessage(std::shared_ptr<ProviderCall> call)
{
    return sendSignedExternal(std::move(call), false);
}

QCoro::Task<QJsonValue> sendExternalMessageDelayed(std::shared_ptr<ProviderCall> call)
{
    return sendSignedExternal(std::move(call), true);
}

// With no key there is no approval and no prepared message to dispose of, so the contract hold is
// the one thing to give back.
QCoro::Task<QJsonValue> sendUnsignedExternalMessage(std::shared_ptr<ProviderCall> call)
{
    IInpageTransfers &transfers = transfersOf(*call);
    IInpageWallet &wallet = call->services().wallet;
    IKestromCore &core = wallet.core();
    const External external = readExternal(*call, core);
    const QString origin = call->requireOrigin();
    const QString tabId = call->state->tabId;

    auto holding = holdContract(transfers, external.recipient, origin, tabId);
    const bool held = co_await std::move(holding);
    std::exception_ptr failure;
    QJsonValue result;
    try {
        // This helper returns a message that is ready to send, which goes through runOrSend just
        // as a signed one does.
        SignedMessage message = helpers::createExternalMessageWithoutSignature(
            core, external.payload.abi.toStdString(), external.repacked, external.payload.params,
            external.payload.method.toStdString(), external.stateInit);
        auto running = runOrSend(transfers, external, origin, tabId, std::move(message));
        const walletcore::Transaction transaction = co_await std::move(running);
        result = QJsonObject{{QStringLiteral("transaction"), page::toPage(page::transaction(transaction))},
                             {QStringLiteral("output"), page::toPage(outputOf(core, external.payload, transaction))}};
    } catch (...) {
        failure = std::current_exception();
    }
    if (held)
        releaseContract(transfers, external.recipient, origin, tabId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace quelt::kestrom::provider
