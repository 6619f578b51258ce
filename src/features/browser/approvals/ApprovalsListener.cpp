/*
 * Queues the approval requests of web pages and puts them to the user one at a time. The callback
 * registered with the approvals source passes a request to heard, which limits how many one origin
 * may have waiting, and drain takes them off the queue in order. handle shows the fitting sheet
 * and completes the request, and whatever it throws becomes the page's failure. The state is
 * shared with the running coroutines, so it outlives the listener while a sheet is open.
 */
#include "ApprovalsListener.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrl>

#include <map>

namespace quelt::browser {

namespace {
Q_LOGGING_CATEGORY(lcApprovals, "quelt.browser.approvals")

using kestrom::ApprovalsHandleException;

// Joins several lambdas into one visitor. A lambda naming a request type is preferred to a generic
// one taking auto, so the generic one serves as the fallback.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

QString originOf(const ApprovalRequest &request)
{
    return std::visit([](const auto &r) { return r.origin; }, request);
}

void failWith(ApprovalRequest &request, std::exception_ptr error)
{
    std::visit([&](auto &r) { r.completer.fail(error); }, request);
}

ApprovalsHandleException refusal(const char *text) { return ApprovalsHandleException(QString::fromLatin1(text)); }
} // namespace

// Translates by the variant's index and, for the multisig family, by the value held inside it. A
// new wallet type needs its own case here, or it takes the fallback at the end.
kestrom::WalletContractType contractTypeOf(const walletcore::WalletType &type)
{
    using W = kestrom::WalletContractType;
    namespace M = walletcore::WalletTypeMember;
    switch (type.index()) {
    case M::multisig:
        switch (type.get<M::multisig>()) {
        case walletcore::MultisigType::safeMultisigWallet:
            return W::safeMultisigWallet;
        case walletcore::MultisigType::safeMultisigWallet24h:
            return W::safeMultisigWallet24h;
        case walletcore::MultisigType::setcodeMultisigWallet:
            return W::setcodeMultisigWallet;
        case walletcore::MultisigType::setcodeMultisigWallet24h:
            return W::setcodeMultisigWallet24h;
        case walletcore::MultisigType::bridgeMultisigWallet:
            return W::bridgeMultisigWallet;
        case walletcore::MultisigType::surfWallet:
            return W::surfWallet;
        case walletcore::MultisigType::multisig2:
            return W::multisig2;
        case walletcore::MultisigType::multisig2_1:
            return W::multisig2_1;
        }
        break;
    case M::walletV3:
        return W::walletV3;
    case M::highloadWalletV2:
        return W::highloadWalletV2;
    case M::everWallet:
        return W::everWallet;
    case M::walletV3R1:
        return W::walletV3R1;
    case M::walletV3R2:
        return W::walletV3R2;
    case M::walletV4R1:
        return W::walletV4R1;
    case M::walletV4R2:
        return W::walletV4R2;
    case M::walletV5R1:
        return W::walletV5R1;
    }
    return W::everWallet;
}

// Builds the grant from what was asked: anything other than basic counts as account interaction
// and is filled from the account. A request for basic alone leaves the account part unset, and a
// repeated permission just writes the same values again.
kestrom::Permissions grantFor(const QList<kestrom::Permission> &requested, const KeyAccount &account)
{
    kestrom::Permissions grant;
    for (const kestrom::Permission permission : requested) {
        if (permission == kestrom::Permission::basic)
            grant.basic = true;
        else
            grant.accountInteraction = kestrom::AccountInteraction{
                account.address(), account.account.tonWallet.publicKey, contractTypeOf(account.account.tonWallet.contract)};
    }
    return grant;
}

// The data a page sends (base64) as text, when it is printable UTF-8.
static std::optional<QString> readableText(const QString &base64)
{
    // Aborting on errors matters because the default decoding skips invalid characters and would
    // show a text the page did not send. "aGk=" gives "hi", while an empty result counts as not
    // readable.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding runs on conversion to QString, so the type must be spelled out: with auto, the
    // error check below would come before any decoding.
    const QString text = utf8(decoded.decoded);
    if (utf8.hasError())
        return std::nullopt;
    // Control and format characters, such as those that change the text direction, make the whole
    // text unreadable, so the sheet then shows the base64 alone. Line feed and tab are the
    // exceptions.
    for (const QChar c : text)
        if (!c.isPrint() && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            return std::nullopt;
    return text;
}

// Describes the requests that need nothing but a password. The others give no sheet, which handle
// uses to tell that no password is to be asked.
std::optional<PasswordSheet> passwordSheetFor(const ApprovalRequest &request)
{
    // Grants are per scheme, host and port: the whole origin is shown.
    return std::visit(
        Overloaded{
            [](const kestrom::ApprovalRequestSignData &r) -> std::optional<PasswordSheet> {
                QList<SheetRow> rows{{QStringLiteral("Origin"), r.origin},
                                     {QStringLiteral("Public key"), r.publicKey.publicKey()},
                                     {QStringLiteral("Data"), r.data}};
                // Added beside the base64 row, not in place of it, so the exact data stays visible
                // when a readable form exists.
                if (const std::optional<QString> text = readableText(r.data))
                    rows.append({QStringLiteral("Data as text"), *text});
                // The warning is prepended so that it stands above the origin, and the type and
                // signature id go last. An absent id is shown as "none", which keeps it apart from
                // an id of 0.
                if (r.raw) {
                    // Raw bytes can be anything a key signs: a transaction's
                    // or a message's hash as well as a text.
                    rows.prepend({QStringLiteral("Warning"),
                                  QStringLiteral("The page asks to sign these bytes as they are, not a hash of them. "
                                                 "They can be the hash of a transaction or message, and a signature "
                                                 "over them lets the page act with your key. Sign only if you trust "
                                                 "this site and know what the data is.")});
                    rows.append({QStringLiteral("Data type"), QStringLiteral("raw bytes")});
                    rows.append({QStringLiteral("Signature id"),
                                 r.signatureId ? QString::number(*r.signatureId) : QStringLiteral("none")});
                }
                return PasswordSheet{QStringLiteral("Sign data"), rows};
            },
            [](const kestrom::ApprovalRequestEncryptData &r) -> std::optional<PasswordSheet> {
                return PasswordSheet{QStringLiteral("Encrypt data"),
                                     {{QStringLiteral("Origin"), r.origin},
                                      {QStringLiteral("Public key"), r.publicKey.publicKey()},
                                      {QStringLiteral("Data"), r.data}}};
            },
            [](const kestrom::ApprovalRequestDecryptData &r) -> std::optional<PasswordSheet> {
                return PasswordSheet{QStringLiteral("Decrypt data"),
                                     {{QStringLiteral("Origin"), r.origin},
                                      {QStringLiteral("Public key"), r.recipientPublicKey.publicKey()},
                                      {QStringLiteral("Source public key"), r.sourcePublicKey.publicKey()}}};
            },
            [](const kestrom::ApprovalRequestCallContractMethod &r) -> std::optional<PasswordSheet> {
                QList<SheetRow> rows{{QStringLiteral("Origin"), r.origin},
                                     {QStringLiteral("Public key"), r.publicKey.publicKey()},
                                     {QStringLiteral("Recipient address"), r.recipient.address()},
                                     {QStringLiteral("Method"), r.payload.method}};
                if (r.localRun)
                    rows.prepend({QStringLiteral("Note"),
                                  QStringLiteral("The wallet sends nothing: the call runs on this device only. The "
                                                 "page receives the message signed with your key and can send it to "
                                                 "the network itself.")});
                return PasswordSheet{r.localRun ? QStringLiteral("Sign a local run") : QStringLiteral("Call contract method"),
                                     rows};
            },
            [](const auto &) -> std::optional<PasswordSheet> { return std::nullopt; },
        },
        request);
}

// Held by shared pointer in the listener and in each running coroutine. The listener's destructor
// clears alive, which is how a coroutine waiting on a sheet learns that it must take no further
// request.
struct ApprovalsListener::State {
    State(Sources sources, IApprovalSheets &sheets) : sources(std::move(sources)), sheets(sheets) {}
    Sources sources;
    IApprovalSheets &sheets;
    // Requests not yet taken up; the one being shown has already been removed.
    std::deque<ApprovalRequest> queue;
    // Counts an origin's queued requests and the one being shown, since the count drops only when
    // drain is done with a request.
    std::map<QString, int> perOrigin;
    // True while a drain loop exists, so that a second one is not started and two sheets do not
    // open at once.
    bool running = false;
    bool alive = true;
    int listenerId = 0;
    int open = 0;

    void heard(ApprovalRequest &request);
    void finished(const QString &origin)
    {
        // The entry is erased when its count reaches zero, so the map holds only origins with
        // requests outstanding. A count of 2 drops to 1 and stays; a count of 1 drops to 0 and
        // goes.
        if (const auto found = perOrigin.find(origin); found != perOrigin.end() && --found->second <= 0)
            perOrigin.erase(found);
    }
    // "No accounts yet" when the current key has none.
    void checkAccounts() const
    {
        const auto accounts = sources.currentAccounts ? sources.currentAccounts() : std::nullopt;
        if (!accounts || accounts->empty())
            throw refusal("No accounts yet");
    }
};

namespace {
// Both arguments are taken by value because the coroutine suspends while a sheet is open and needs
// its own copies. A refusal is thrown, not answered here: drain catches it and fails the request.
// The answer is given on this copy while drain checks its own, so copies of a request must share
// their completer.
QCoro::Task<void> handle(std::shared_ptr<ApprovalsListener::State> state, ApprovalRequest request)
{
    using namespace kestrom;
    IApprovalSheets &sheets = state->sheets;
    if (auto *r = std::get_if<ApprovalRequestPermissions>(&request)) {
        state->checkAccounts();
        // Read once before the sheet opens, so the grant is for the account the user was shown
        // even if the current one changes meanwhile.
        const std::optional<KeyAccount> account =
            state->sources.currentAccount ? state->sources.currentAccount() : std::nullopt;
        auto showing = sheets.showGrantPermissions(r->origin, r->permissions, account);
        const bool allowed = co_await std::move(showing);
        if (!allowed || !account)
            throw refusal("Not granted");
        const Permissions grant = grantFor(r->permissions, *account);
        // Stored before the page hears the answer, so its next call sees it.
        auto storing = state->sources.permissions.setPermissions(grant, QUrl(r->origin));
        // If storing throws, the request is not completed with the grant and drain reports the
        // failure to the page instead.
        co_await std::move(storing);
        r->completer.complete(grant);
    } else if (std::holds_alternative<ApprovalRequestChangeAccount>(request)) {
        // Ends in a refusal either way, without a sheet; the check only decides whether the page
        // hears that there are no accounts.
        state->checkAccounts();
        throw refusal("Not granted");
    } else if (auto *r = std::get_if<ApprovalRequestAddTip3Token>(&request)) {
        auto showing = sheets.showAddTip3Token(r->origin, r->account, r->details);
        const bool submitted = co_await std::move(showing);
        if (!submitted)
            throw refusal("Not granted");
        r->completer.complete(Done{});
    } else if (auto *r = std::get_if<ApprovalRequestSendMessage>(&request)) {
        SendMessageSheetInput input{r->origin, r->sender, r->recipient, r->amount, r->bounce, r->payload, r->knownPayload};
        auto showing = sheets.showSendMessage(std::move(input));
        const auto answer = co_await std::move(showing);
        if (!answer)
            throw refusal("No password");
        // The sheet's answer is a pair: the first part goes to the page's request as it is, the
        // second is the password and is wrapped as the signing input.
        r->completer.complete({answer->first, SignInputAuth{walletcore::keystore::SignInputAuthPassword{answer->second}}});
    } else if (auto *r = std::get_if<ApprovalRequestChangeNetwork>(&request)) {
        auto showing = sheets.showChangeNetwork();
        co_await std::move(showing);
        r->completer.complete(nullptr);
    } else if (auto *r = std::get_if<ApprovalRequestAddNetwork>(&request)) {
        auto showing = sheets.showAddNetwork();
        co_await std::move(showing);
        r->completer.complete(std::nullopt);
    } else if (const auto sheet = passwordSheetFor(request)) {
        auto showing = sheets.showAskPassword(sheet->title, sheet->rows);
        const std::optional<QString> password = co_await std::move(showing);
        if (!password)
            throw refusal("No password");
        const SignInputAuth auth{walletcore::keystore::SignInputAuthPassword{*password}};
        // The completer belongs to the concrete request type, so the variant is visited again.
        // These types must match those passwordSheetFor gives a sheet for: one missing here would
        // ask for the password and then be refused as unanswered.
        std::visit(Overloaded{[&](ApprovalRequestSignData &k) { k.completer.complete(auth); },
                              [&](ApprovalRequestEncryptData &k) { k.completer.complete(auth); },
                              [&](ApprovalRequestDecryptData &k) { k.completer.complete(auth); },
                              [&](ApprovalRequestCallContractMethod &k) { k.completer.complete(auth); },
                              [](auto &) {}},
                   request);
    }
}

// Opens the sheets one after another until none is waiting.
QCoro::Task<void> drain(std::shared_ptr<ApprovalsListener::State> state)
{
    // Set before the first suspension. A QCoro task starts running when called, so the flag is
    // already up when the listener's callback gets control back.
    state->running = true;
    while (state->alive && !state->queue.empty()) {
        // Taken off the queue before any wait, because new requests may be appended and the
        // listener's destructor may clear the queue while the sheet is open.
        ApprovalRequest request = std::move(state->queue.front());
        state->queue.pop_front();
        const QString origin = originOf(request);
        // Refused meanwhile (its document went away): no sheet.
        if (!isAnswered(request)) {
            // Keeps the request in the pending count although it has left the queue.
            ++state->open;
            try {
                auto handling = handle(state, request);
                co_await std::move(handling);
            } catch (...) {
                // One failed request does not end the loop: the error goes to its page and the
                // next request is taken.
                failWith(request, std::current_exception());
            }
            --state->open;
            // A sheet whose listener went away answers as dismissed.
            if (!isAnswered(request))
                kestrom::refuse(request);
        }
        // Also runs for a request skipped as already answered, because heard counted it on
        // arrival. Without this the origin would slowly use up its allowance.
        state->finished(origin);
    }
    state->running = false;
}
} // namespace

void ApprovalsListener::State::heard(ApprovalRequest &request)
{
    const QString origin = originOf(request);
    // Creates the count at zero for a new origin. The reference is used for both the test and the
    // increment.
    int &count = perOrigin[origin];
    // Keeps one site from filling the queue and holding up the others. The test comes before the
    // increment, so an origin reaches the limit exactly and the next request is refused at once,
    // without being counted.
    if (count >= kMaxWaitingPerOrigin) {
        qCWarning(lcApprovals).noquote() << "too many requests waiting for" << origin << ", refused"
                                         << kestrom::kindName(request);
        kestrom::refuse(request);
        return;
    }
    ++count;
    queue.push_back(request);
}

ApprovalsListener::ApprovalsListener(Sources sources, IApprovalSheets &sheets)
    : m_state(std::make_shared<State>(std::move(sources), sheets))
{
    // The callback holds the state weakly, so being registered does not keep it alive. When the
    // state has gone or its listener is being destroyed, the request is refused, so the page still
    // gets an answer.
    std::weak_ptr<State> weak = m_state;
    m_state->listenerId = m_state->sources.approvals.listen([weak](ApprovalRequest &request) {
        const auto state = weak.lock();
        if (!state || !state->alive)
            return kestrom::refuse(request);
        state->heard(request);
        // The first request starts the loop, which runs until its sheet makes it wait. A second
        // one arriving then is only queued, and the same loop picks it up afterwards.
        if (!state->running)
            drain(state);
    });
}

ApprovalsListener::~ApprovalsListener()
{
    // Cleared first, so that a request raised during the steps below is refused and not queued. An
    // open sheet is left to drain, which still answers its request when the sheet ends and then
    // stops.
    m_state->alive = false;
    m_state->sources.approvals.unlisten(m_state->listenerId);
    for (ApprovalRequest &request : m_state->queue)
        kestrom::refuse(request);
    m_state->queue.clear();
}

// One request on screen and two queued give 3.
int ApprovalsListener::pending() const { return int(m_state->queue.size()) + m_state->open; }

} // namespace quelt::browser
