/*
 * Turns connect links and dApp requests from two streams into a queue of sheets, shows one at a
 * time, and carries the user's answer back. Links pass through a prepare step and an account
 * lookup before they are queued; requests are checked and queued directly. A sheet leaves through
 * next(), which also resets the busy flag and the error text. While the busy flag is set, allow,
 * reject and approve do nothing and new arrivals only join the queue, so a coroutine that finishes
 * closes the very sheet it was started for. The coroutines hold a QPointer and test it after each
 * wait, because the object may be destroyed meanwhile.
 */
#include "TonConnectSheets.h"

#include "S.h"

#include <DonateIconImageProvider.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

namespace quelt::browser {

namespace {

Q_LOGGING_CATEGORY(lcTonConnectSheets, "quelt.browser.tonconnect")

QString networkName(std::optional<tc::TonNetwork> network)
{
    if (!network)
        return {};
    return *network == tc::TonNetwork::mainnet ? QStringLiteral("Mainnet") : QStringLiteral("Testnet");
}

// Messages the wallet can build at all: a readable address and a whole
// amount of at most 128 bits.
bool isBuildable(const tc::TransactionPayload &payload)
{
    // The count is checked first, so later code may take the first message without a test.
    if (payload.messages.isEmpty() || payload.messages.size() > TonConnectSheets::kMaxMessages)
        return false;
    for (const tc::TransactionPayloadMessage &message : payload.messages) {
        // The cap of 38 digits keeps the amount under 128 bits without parsing it: the largest
        // such number is just below 10^38, and 2^128 is about 3.4 * 10^38. Leading zeros count as
        // digits too.
        if (message.address.toRaw().isEmpty() || message.amount.isEmpty() || message.amount.size() > 38)
            return false;
        for (QChar c : message.amount) {
            // Compared with ASCII digits on purpose: QChar::isDigit would also accept digits of
            // other scripts. Signs, points and spaces fail here as well.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

} // namespace

TonConnectSheets::TonConnectSheets(TonConnectWalletPorts ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    if (m_ports.links) {
        m_ports.links->subscribe(this, [this](const tc::AppLinksData &link) { onLink(link); });
        // A link the program was started with came before this listener.
        onLink(m_ports.links->value());
    }
    if (m_ports.requests) {
        m_ports.requests->subscribe(this, [this](const auto &event) { onRequest(event); });
        // Likewise for a request that was already pending; an empty value returns at once.
        onRequest(m_ports.requests->value());
    }
}

TonConnectSheets::~TonConnectSheets()
{
    // Requests still waiting are answered: a dApp is not left hanging on a
    // scope that went.
    auto decline = [](Sheet &sheet) {
        if (auto *t = std::get_if<Transaction>(&sheet))
            t->request.completer.complete(std::nullopt);
        else if (auto *s = std::get_if<SignData>(&sheet))
            s->request.completer.complete(std::nullopt);
    };
    decline(m_sheet);
    for (Sheet &sheet : m_queue)
        decline(sheet);
}

// Acts on page and connect links and then clears the stream. The query is copied into the
// coroutine, so clearing the stream does not disturb a connect that is still running.
void TonConnectSheets::onLink(const tc::AppLinksData &link)
{
    if (const auto *page = std::get_if<tc::BrowserAppLinksData>(&link)) {
        if (m_ports.openPage)
            m_ports.openPage(page->url);
    } else if (const auto *connect = std::get_if<tc::TonConnectAppLinksData>(&link)) {
        openConnect(this, connect->query);
    } else {
        // The empty link written below also ends here, so clearing the stream does not set off
        // another clearing.
        return;
    }
    // Taken: a later listener (the next sign-in) does not act on it again.
    if (m_ports.links)
        m_ports.links->add(tc::EmptyAppLinksData{});
}

// Errors become a notice and never a sheet. Requests are queued unless their completer is already
// completed, which matters because the stream's current value is also read at construction and may
// be an old one.
void TonConnectSheets::onRequest(const std::optional<tc::TonConnectUiEvent> &event)
{
    if (!event)
        return;
    if (const auto *error = std::get_if<tc::TonConnectErrorUiEvent>(&*event)) {
        emit notice(noticeFor(error->message));
    } else if (const auto *transaction = std::get_if<tc::TonConnectSendTransactionUiEvent>(&*event)) {
        if (transaction->completer.isCompleted())
            return;
        // Refused before the user sees it: a sheet could only lead to a transfer that cannot be
        // built. The dApp gets the same empty answer as for a decline.
        if (!isBuildable(transaction->payload)) {
            auto completer = transaction->completer;
            emit notice(S().tonconnect_request_refused());
            completer.complete(std::nullopt);
            return;
        }
        enqueue(Transaction{*transaction});
    } else if (const auto *sign = std::get_if<tc::TonConnectSignDataUiEvent>(&*event)) {
        if (!sign->completer.isCompleted())
            enqueue(SignData{*sign});
    }
}

// Keys are compared exactly, apart from accountNotFound, which is matched as a prefix so that text
// following it does not matter. An unknown key falls back to the general "refused" text.
QString TonConnectSheets::noticeFor(const QString &key)
{
    if (key == QLatin1String("invalidNetworkError"))
        return S().tonconnect_wrong_network();
    if (key.startsWith(QLatin1String("accountNotFound")))
        return S().tonconnect_wallet_not_found();
    if (key == QLatin1String("operationTimeout"))
        return S().tonconnect_request_timed_out();
    if (key == QLatin1String("invalidPublicKeyError"))
        return S().tonconnect_invalid_public_key();
    return S().tonconnect_request_refused();
}

// Static, with the object passed as a QPointer, so that after each wait the coroutine can tell
// whether the sheets still exist. It ends in one of three ways: a Connect sheet, an Unavailable
// sheet, or a failure notice.
QCoro::Task<void> TonConnectSheets::openConnect(QPointer<TonConnectSheets> self, tc::ConnectQuery query)
{
    if (!self->m_ports.prepare || !self->m_ports.account)
        co_return;
    try {
        const tc::ConnectPreparation prepared = co_await self->m_ports.prepare(query);
        if (!self)
            co_return;
        const auto *prompt = std::get_if<tc::ConnectPrompt>(&prepared);
        if (!prompt) {
            emit self->notice(S().tonconnect_connect_failed());
            co_return;
        }
        const tc::ConnectPrompt kept = *prompt;
        const tc::ConnectAccountLookup account = co_await self->m_ports.account();
        if (!self)
            co_return;
        if (const auto *why = std::get_if<tc::ConnectUnavailable>(&account)) {
            // Nobody declined: the dApp is told the wallet cannot connect,
            // and the user why, until they close it.
            const tc::ConnectUnavailable reason = *why;
            // Queued before the dApp is told, so the user gets the reason even when telling the
            // dApp fails; that failure adds a notice through the catch below.
            self->enqueue(Unavailable{kept, reason});
            if (self->m_ports.refuse)
                co_await self->m_ports.refuse(kept, reason);
            co_return;
        }
        self->enqueue(Connect{kept, std::get<tc::ConnectAccount>(account)});
    } catch (const std::exception &error) {
        qCWarning(lcTonConnectSheets) << "Connect failed:" << error.what();
        if (self)
            emit self->notice(S().tonconnect_connect_failed());
    }
}

void TonConnectSheets::enqueue(Sheet sheet)
{
    // One sheet at a time: a second request of the same dApp waits behind
    // the first, and so does every other.
    m_queue.push_back(std::move(sheet));
    // Idle implies an empty queue, since next() goes idle only when nothing waits. The sheet just
    // added is therefore the one shown. Otherwise only the waiting count has changed, and the
    // signal reports that.
    if (std::holds_alternative<Idle>(m_sheet))
        next();
    else
        emit changed();
}

// Replaces the shown sheet, so a pointer or reference into m_sheet is invalid after this call;
// callers copy what they still need first. Busy and error belong to a single sheet and are cleared
// before the next one appears. The signal comes last, when all fields agree.
void TonConnectSheets::next()
{
    m_error.clear();
    m_busy = false;
    if (m_queue.empty()) {
        m_sheet = Idle{};
    } else {
        m_sheet = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
    }
    emit changed();
}

// Sets both fields together: starting a new attempt without an error text also wipes the message
// of the last one.
void TonConnectSheets::setBusy(bool busy, QString error)
{
    m_busy = busy;
    m_error = std::move(error);
    emit changed();
}

void TonConnectSheets::allow()
{
    const auto *connect = std::get_if<Connect>(&m_sheet);
    if (!connect || m_busy)
        return;
    // Set before the coroutine starts, so a second press finds the sheet busy and cannot approve
    // the same prompt twice.
    setBusy(true);
    runAllow(this, *connect);
}

// Takes the sheet by value, as the coroutine may outlive m_sheet. The sheet closes on success and
// on failure alike: a failed connect shows a notice and is not offered again.
QCoro::Task<void> TonConnectSheets::runAllow(QPointer<TonConnectSheets> self, Connect connect)
{
    try {
        co_await self->m_ports.allow(connect.prompt, connect.account);
    } catch (const std::exception &error) {
        qCWarning(lcTonConnectSheets) << "Allow failed:" << error.what();
        if (self)
            emit self->notice(S().tonconnect_connect_failed());
    }
    if (self)
        self->next();
}

// A connect prompt is declined through the port and its sheet stays busy until that ends.
// Transactions and sign-data requests are answered on the spot through their completer, and an
// unavailable sheet just closes because its dApp is told separately.
void TonConnectSheets::reject()
{
    if (m_busy)
        return;
    if (const auto *connect = std::get_if<Connect>(&m_sheet)) {
        setBusy(true);
        runReject(this, *connect);
        return;
    }
    if (auto *transaction = std::get_if<Transaction>(&m_sheet)) {
        // Copied out because next() overwrites the sheet this pointer leads into. Completing comes
        // last, so code that runs on the answer finds the next sheet already in place.
        auto completer = transaction->request.completer;
        next();
        completer.complete(std::nullopt);
        return;
    }
    if (auto *sign = std::get_if<SignData>(&m_sheet)) {
        auto completer = sign->request.completer;
        next();
        completer.complete(std::nullopt);
        return;
    }
    if (std::holds_alternative<Unavailable>(m_sheet))
        next();
}

// A failure is only logged: the user has said no, and the sheet closes either way.
QCoro::Task<void> TonConnectSheets::runReject(QPointer<TonConnectSheets> self, Connect connect)
{
    try {
        co_await self->m_ports.reject(connect.prompt);
    } catch (const std::exception &error) {
        qCWarning(lcTonConnectSheets) << "Reject failed:" << error.what();
    }
    if (self)
        self->next();
}

// Does nothing without a transaction sheet, while a transfer is running, or for an empty password,
// so the sheet stays as it is.
void TonConnectSheets::approve(const QString &password)
{
    const auto *transaction = std::get_if<Transaction>(&m_sheet);
    if (!transaction || m_busy || password.isEmpty())
        return;
    // The limit is checked again now: the sheet may have stayed open past
    // it, and a dApp must not receive a transfer it no longer waits for.
    const auto &limit = transaction->request.payload.validUntil;
    // The limit is in seconds and its last second still counts: with a limit of 1000, approval
    // passes at 1000 and times out at 1001. Without a limit or a clock the check is skipped.
    if (limit && m_ports.now && m_ports.now().toSecsSinceEpoch() > *limit) {
        auto completer = transaction->request.completer;
        emit notice(S().tonconnect_request_timed_out());
        next();
        completer.complete(std::nullopt);
        return;
    }
    setBusy(true);
    runApprove(this, *transaction, password);
}

// Works on its own copies of the request and password. An exception leaves signedMessage empty,
// and that alone decides between staying on the sheet and closing it.
QCoro::Task<void> TonConnectSheets::runApprove(QPointer<TonConnectSheets> self, Transaction transaction,
                                               QString password)
{
    std::optional<tc::SignedMessage> signedMessage;
    QString failure;
    try {
        tc::SignedMessage made =
            co_await self->m_ports.signAndSend(transaction.request.connection, transaction.request.payload, password);
        signedMessage = std::move(made);
    } catch (const std::exception &error) {
        qCWarning(lcTonConnectSheets) << "Transaction failed:" << error.what();
        failure = S().tonconnect_transaction_failed();
    }
    if (!self) {
        transaction.request.completer.complete(signedMessage);
        co_return;
    }
    if (!signedMessage) {
        // The sheet stays: a mistyped password can be typed again.
        self->setBusy(false, failure);
        co_return;
    }
    // Moves on before answering, in the same order as reject().
    self->next();
    transaction.request.completer.complete(signedMessage);
    emit self->sent();
}

// The strings are what the sheet property exposes, so renaming one changes the interface. Idle
// gives an empty string.
QString TonConnectSheets::sheet() const
{
    return std::visit(
        [](const auto &s) -> QString {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Connect>)
                return QStringLiteral("connect");
            else if constexpr (std::is_same_v<T, Transaction>)
                return QStringLiteral("transaction");
            else if constexpr (std::is_same_v<T, SignData>)
                return QStringLiteral("signData");
            else if constexpr (std::is_same_v<T, Unavailable>)
                return QStringLiteral("unavailable");
            else
                return QString();
        },
        m_sheet);
}

QString TonConnectSheets::reason() const
{
    const auto *u = std::get_if<Unavailable>(&m_sheet);
    if (!u)
        return {};
    // With no default label, a compiler can warn when a new reason is added. The wallet text after
    // the switch also covers a value not listed here.
    switch (u->why) {
    case tc::ConnectUnavailable::noTonNetwork:
        return S().tonconnect_not_on_ton(u->prompt.manifest.name);
    case tc::ConnectUnavailable::noTonWallet:
        break;
    }
    return S().tonconnect_no_ton_wallet(u->prompt.manifest.name);
}

// Works on text so that large amounts keep each digit. "1500000" is padded to "0001500000", split
// into "0" and "001500000", and shown as "0.0015 TON"; "5000000000" loses its whole fraction and
// becomes "5 TON".
QString TonConnectSheets::tonAmountText(const QString &nano)
{
    // Whole digits only (the sheets refuse anything else): nine decimals,
    // trailing zeros dropped, never through a floating-point number.
    QString digits = nano;
    // Leading zeros go first, or "0000000000005" would show several zeros before the point. One
    // digit is kept, so "0" still has something to show.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    // Pads to ten digits, so at least one is left for the part before the point.
    if (digits.size() <= 9)
        digits = QString(10 - digits.size(), QLatin1Char('0')) + digits;
    QString whole = digits.left(digits.size() - 9);
    QString fraction = digits.right(9);
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    return (fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction) + QStringLiteral(" TON");
}

QString TonConnectSheets::dappName() const
{
    if (const auto *c = std::get_if<Connect>(&m_sheet))
        return c->prompt.manifest.name;
    if (const auto *u = std::get_if<Unavailable>(&m_sheet))
        return u->prompt.manifest.name;
    if (const auto *t = std::get_if<Transaction>(&m_sheet))
        return t->request.connection.manifest.name;
    if (const auto *s = std::get_if<SignData>(&m_sheet))
        return s->request.connection.manifest.name;
    return {};
}

QString TonConnectSheets::dappHost() const
{
    if (const auto *c = std::get_if<Connect>(&m_sheet))
        return c->prompt.manifestHost;
    if (const auto *u = std::get_if<Unavailable>(&m_sheet))
        return u->prompt.manifestHost;
    // A stored connection keeps what its manifest says of itself, not where
    // the manifest came from: any dApp can name any site there.
    return {};
}

QString TonConnectSheets::iconUrl() const
{
    if (const auto *c = std::get_if<Connect>(&m_sheet))
        return c->prompt.manifest.iconUrl;
    if (const auto *t = std::get_if<Transaction>(&m_sheet))
        return t->request.connection.manifest.iconUrl;
    return {};
}

QString TonConnectSheets::iconSource() const
{
    // The dApp names its icon's address: it is fetched like the coin
    // pictures, over https without credentials and under their size and
    // time caps, never by the view's own unbounded loader.
    const QString url = iconUrl();
    if (QUrl(url).scheme() != QLatin1String("https"))
        return {};
    return DonateIconImageProvider::imageSource(DonateIconImageProvider::Origin::Web, false, url);
}

QString TonConnectSheets::account() const
{
    if (const auto *c = std::get_if<Connect>(&m_sheet))
        return c->account.address.toRaw();
    if (const auto *t = std::get_if<Transaction>(&m_sheet))
        return t->request.connection.walletAddress.toRaw();
    if (const auto *s = std::get_if<SignData>(&m_sheet))
        return s->request.connection.walletAddress.toRaw();
    return {};
}

// A connect sheet shows the account's network, a transaction the one its payload names. A payload
// that names none gives an empty text, not a guess.
QString TonConnectSheets::network() const
{
    if (const auto *c = std::get_if<Connect>(&m_sheet))
        return networkName(c->account.network);
    if (const auto *t = std::get_if<Transaction>(&m_sheet))
        return networkName(t->request.payload.network);
    return {};
}

// Formatted in UTC, so the text ends in "Z" and does not depend on the machine's time zone:
// 1700000000 gives "2023-11-14T22:13:20Z".
QString TonConnectSheets::validUntil() const
{
    const auto *t = std::get_if<Transaction>(&m_sheet);
    if (!t || !t->request.payload.validUntil)
        return {};
    return QDateTime::fromSecsSinceEpoch(*t->request.payload.validUntil, Qt::UTC).toString(Qt::ISODate);
}

QVariantList TonConnectSheets::messages() const
{
    QVariantList out;
    const auto *t = std::get_if<Transaction>(&m_sheet);
    if (!t)
        return out;
    // Payload and state init are passed on only as flags for being present; their contents do not
    // reach the view.
    for (const tc::TransactionPayloadMessage &message : t->request.payload.messages)
        out.append(QVariantMap{{QStringLiteral("address"), message.address.toRaw()},
                               {QStringLiteral("amount"), tonAmountText(message.amount)},
                               {QStringLiteral("payload"), message.payload.has_value()},
                               {QStringLiteral("stateInit"), message.stateInit.has_value()}});
    return out;
}

} // namespace quelt::browser
