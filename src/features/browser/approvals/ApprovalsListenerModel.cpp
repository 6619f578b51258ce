/*
 * Turns approval requests into state a QML view can bind to, and holds each request's coroutine
 * until the user answers. The show methods build label and value rows and pass them to open(),
 * which publishes the sheet and waits on a completer; submit() and dismiss() lead to close(),
 * which clears that state and completes it. A send sheet also gets late results (signing keys,
 * fees, a swap back's token text), matched to their sheet through m_serial and to a living model
 * through m_alive. start() has to succeed first, because the send and password paths read m_wiring
 * unchecked.
 */
#include "ApprovalsListenerModel.h"

#include <QLoggingCategory>

#include <utility>

namespace quelt::browser {

namespace {
Q_LOGGING_CATEGORY(lcSheets, "quelt.browser.approvals")

std::function<std::optional<ApprovalsListenerModel::Wiring>()> &wiringFactory()
{
    // A function-local static is built on first use, so a factory can be set during another file's
    // static initialisation. While it is empty, start() falls back to walletLayerWiring().
    static std::function<std::optional<ApprovalsListenerModel::Wiring>()> factory;
    return factory;
}

// As the enumeration's qualified name.
QString versionText(const std::optional<kestrom::TokenWalletVersion> &version)
{
    // A token without a version keeps its row, with an empty value. Below, whatever is not tip3
    // reads as oldTip3v4, so a new enumerator would need its own case here.
    if (!version)
        return QString();
    return *version == kestrom::TokenWalletVersion::tip3 ? QStringLiteral("TokenWalletVersion.tip3")
                                                         : QStringLiteral("TokenWalletVersion.oldTip3v4");
}

// The keys "label" and "value" are the contract with the view. showSendRows() compares this
// converted form with m_rows, so a change of shape here has to hold for both.
QVariantList rowsForQml(const QList<SheetRow> &rows)
{
    QVariantList list;
    for (const SheetRow &row : rows)
        list.append(QVariantMap{{QStringLiteral("label"), row.first}, {QStringLiteral("value"), row.second}});
    return list;
}
} // namespace

std::optional<ApprovalsListenerModel::Wiring> walletLayerWiring();

namespace {
ApprovalsListenerModel::Authenticator &installedAuthenticator()
{
    static ApprovalsListenerModel::Authenticator authenticator;
    return authenticator;
}
} // namespace

void ApprovalsListenerModel::setAuthenticator(Authenticator authenticator)
{
    installedAuthenticator() = std::move(authenticator);
}

QCoro::Task<std::optional<QString>> ApprovalsListenerModel::authenticate(QQuickItem *context)
{
    // Nothing installed gives the same result as a cancelled prompt: authenticateAndClose() gets
    // no password and leaves the sheet open.
    if (!installedAuthenticator()) {
        qCWarning(lcSheets) << "no wallet authentication installed";
        co_return std::nullopt;
    }
    auto asking = installedAuthenticator()(context);
    co_return co_await std::move(asking);
}

void ApprovalsListenerModel::setWiringFactory(std::function<std::optional<Wiring>()> factory)
{
    wiringFactory() = std::move(factory);
}

QList<SheetRow> sendSheetRows(const SendMessageSheetInput &input,
                              const std::optional<std::vector<walletcore::PublicKey>> &custodians,
                              const QString &amountText)
{
    QList<SheetRow> rows{{QStringLiteral("Origin"), input.origin}, {QStringLiteral("Address"), input.sender.address()}};
    // A single key is shown because the choice is then plain; with none or several the row is left
    // out. One custodian gives six rows, none or two give five.
    if (custodians && custodians->size() == 1)
        rows.append({QStringLiteral("Public key"), custodians->front().publicKey()});
    rows.append({QStringLiteral("Recipient address"), input.recipient.address()});
    // What is sent: a page's transfer never bounces, whatever the page asked
    // (a bounced transfer would come back without its service fee).
    rows.append({QStringLiteral("Bounce"), QStringLiteral("No")});
    rows.append({QStringLiteral("Amount"), amountText});
    return rows;
}

QList<SheetRow> payloadRows(const SendMessageSheetInput &input, const std::optional<QString> &tokensText)
{
    namespace M = walletcore::KnownPayloadMember;
    if (input.knownPayload) {
        const walletcore::KnownPayload &known = *input.knownPayload;
        // An empty comment does not return here. It falls past the checks below to the contract
        // call, so an empty comment with a payload whose method is "transfer" gives the rows
        // "Contract call" and "transfer".
        if (known.index() == M::comment && !known.get<M::comment>().isEmpty())
            return {{QStringLiteral("Type"), QStringLiteral("Comment")},
                    {QStringLiteral("Comment"), known.get<M::comment>()}};
        if (known.index() == M::tokenSwapBack) {
            // No rows at all until the amount is known, so the sheet never shows a swap back
            // without its token count. addSwapBackRows() supplies the text later and has the rows
            // rebuilt.
            if (!tokensText)
                return {};
            const auto &swap = known.get<M::tokenSwapBack>();
            return {{QStringLiteral("Type"), QStringLiteral("Token swap back")},
                    {QStringLiteral("Tokens"), *tokensText},
                    {QStringLiteral("Callback address"), swap.callbackAddress.address()},
                    {QStringLiteral("Callback payload"), swap.callbackPayload}};
        }
        // Any other recognised payload ends here without rows, even when input.payload is set; the
        // method name below is for unrecognised calls and empty comments.
        if (known.index() != M::comment)
            return {};
    }
    // A call the wallet does not recognise still says what it calls.
    if (input.payload)
        return {{QStringLiteral("Type"), QStringLiteral("Contract call")}, {QStringLiteral("Method"), input.payload->method}};
    return {};
}

ApprovalsListenerModel::ApprovalsListenerModel(QObject *parent) : QObject(parent) {}

ApprovalsListenerModel::~ApprovalsListenerModel()
{
    *m_alive = false;
    // Dropping these two first stops the key and fee updates before the listener goes; m_alive,
    // already false, turns away a callback that still arrives.
    m_keysLookup.reset();
    m_feeCalculation.reset();
    // The listener refuses what waits; the open sheet answers as dismissed.
    auto listener = std::move(m_listener);
    listener.reset();
    // Completed while the members still exist. The show methods read no member after an empty
    // answer, so it does not matter whether they resume here or later.
    if (m_answer) {
        auto answering = *m_answer;
        m_answer.reset();
        answering.complete(std::nullopt);
    }
}

bool ApprovalsListenerModel::start()
{
    // Further calls keep the first listener and report success. When the wiring is missing nothing
    // is stored, so a later call can try again.
    if (m_listener)
        return true;
    auto wiring = wiringFactory() ? wiringFactory()() : walletLayerWiring();
    if (!wiring)
        return false;
    // emplace, not assignment: Sources has reference members, so a Wiring cannot be assigned. It
    // is also filled before the listener exists, because the listener may call a show method that
    // needs it.
    m_wiring.emplace(std::move(*wiring));
    m_listener = std::make_unique<ApprovalsListener>(m_wiring->sources, *this);
    return true;
}

bool ApprovalsListenerModel::submitEnabled() const
{
    // For the other kinds an open sheet is enough, and an empty name means none is open. For
    // "send" a fee calculation still under way does not disable Submit, since blocksSubmit starts
    // as false.
    if (m_sheet != QLatin1String("send"))
        return !m_sheet.isEmpty();
    // Without a key of the sender there is nothing to sign with; a message
    // the balance cannot pay, or that the executor aborts, would fail.
    return m_custodian.has_value() && !m_fees.blocksSubmit;
}

QCoro::Task<std::optional<QString>> ApprovalsListenerModel::open(QString sheet, QString title, QList<SheetRow> rows)
{
    // Relies on copies of a completer sharing one result: close() completes the copy in m_answer,
    // while this coroutine waits on the future of the local one.
    kestrom::Completer<std::optional<QString>> answer;
    m_answer = answer;
    // Grows here and nowhere else, before the signals go out. If the key lookup of sheet 4 answers
    // while sheet 5 is shown, it compares 4 with 5 and stops.
    ++m_serial;
    m_sheet = std::move(sheet);
    m_title = std::move(title);
    m_rows = rowsForQml(rows);
    emit sheetChanged();
    // submitEnabled depends on m_sheet but is notified by feesChanged, so both signals are needed
    // whenever the sheet changes.
    emit feesChanged();
    auto future = answer.future();
    std::optional<QString> result = co_await std::move(future);
    co_return result;
}

void ApprovalsListenerModel::close(std::optional<QString> answer)
{
    // The answer is taken out before anything is emitted, so a slot that calls back into close()
    // finds none and returns; a request is completed once.
    if (!m_answer)
        return;
    auto answering = *m_answer;
    m_answer.reset();
    m_keysLookup.reset();
    m_feeCalculation.reset();
    // The key is moved aside, not just cleared, because showSendMessage() resumes after this
    // cleanup and pairs it with the password.
    m_answeredCustodian = std::exchange(m_custodian, std::nullopt);
    m_localCustodians.reset();
    m_sendInput.reset();
    m_swapBackTokens.reset();
    m_fees = {};
    // The show methods set this to true but never to false. Without the reset, a grant sheet that
    // follows a password sheet would ask for the password too.
    m_needsPassword = false;
    m_hasAccount = false;
    m_sheet.clear();
    m_title.clear();
    m_rows.clear();
    emit sheetChanged();
    emit feesChanged();
    // Last: the listener may open the next sheet from here.
    answering.complete(std::move(answer));
}

void ApprovalsListenerModel::dismiss()
{
    // While the password prompt is up the sheet stays, so the answer that comes back still belongs
    // to the sheet the user submitted.
    if (m_authenticating)
        return;
    close(std::nullopt);
}

void ApprovalsListenerModel::submit(QQuickItem *context)
{
    // Covers a click with no sheet open, a click while Submit is disabled and a second click
    // during the password prompt, which would otherwise start another prompt.
    if (!m_answer || !submitEnabled() || m_authenticating)
        return;
    if (!m_needsPassword) {
        // The text itself is not read: the grant and token sheets test has_value(), and the
        // network sheets ignore the answer.
        close(QStringLiteral("yes"));
        return;
    }
    authenticateAndClose(QPointer<QQuickItem>(context));
}

QCoro::Task<void> ApprovalsListenerModel::authenticateAndClose(QPointer<QQuickItem> context)
{
    // The coroutine's own reference keeps the flag readable after the model is deleted; until it
    // has been tested below, no member may be touched.
    std::shared_ptr<bool> alive = m_alive;
    m_authenticating = true;
    emit authenticatingChanged();
    std::optional<QString> password;
    try {
        auto asking = m_wiring->authenticate(context.data());
        password = co_await std::move(asking);
    } catch (const std::exception &error) {
        // A failed prompt leaves the password empty and so counts as a cancelled one.
        qCWarning(lcSheets).noquote() << "the wallet authentication failed:" << QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    // Reset before close(), which may open the next sheet at once; that sheet would otherwise
    // ignore Submit and dismissal.
    m_authenticating = false;
    emit authenticatingChanged();
    // Cancelled: the sheet stays open and asks again on the next Submit.
    if (password)
        close(std::move(password));
}

QCoro::Task<bool> ApprovalsListenerModel::showGrantPermissions(QString origin, QList<kestrom::Permission> permissions,
                                                               std::optional<KeyAccount> account)
{
    QList<SheetRow> rows;
    // Set before open(), whose sheetChanged makes the view read it. Without an account the rows
    // stay empty.
    m_hasAccount = account.has_value();
    if (account) {
        QStringList names;
        for (const kestrom::Permission p : permissions)
            names << kestrom::permissionName(p);
        rows = {{QStringLiteral("Origin"), origin},
                {QStringLiteral("Requested permissions"), names.join(QStringLiteral(", "))},
                {QStringLiteral("Account address"), account->address().address()},
                {QStringLiteral("Account public key"), account->account.tonWallet.publicKey.publicKey()}};
    }
    auto opening = open(QStringLiteral("grant"), QStringLiteral("Grant permissions"), rows);
    const std::optional<QString> answer = co_await std::move(opening);
    co_return answer.has_value();
}

QCoro::Task<bool> ApprovalsListenerModel::showAddTip3Token(QString origin, walletcore::Address account,
                                                           kestrom::TokenContractAsset details)
{
    QList<SheetRow> rows{{QStringLiteral("Origin"), origin},
                         {QStringLiteral("Account"), account.address()},
                         {QStringLiteral("Version"), versionText(details.version)},
                         {QStringLiteral("Name"), details.name},
                         {QStringLiteral("Symbol"), details.symbol},
                         {QStringLiteral("Decimals"), QString::number(details.decimals)}};
    // The owner and the total supply are optional in the asset and get a row only when present.
    if (details.ownerAddress)
        rows.append({QStringLiteral("Owner address"), details.ownerAddress->address()});
    if (details.totalSupply)
        rows.append({QStringLiteral("Total supply"), *details.totalSupply});
    auto opening = open(QStringLiteral("token"), QStringLiteral("Add asset"), rows);
    const std::optional<QString> answer = co_await std::move(opening);
    co_return answer.has_value();
}

QCoro::Task<std::optional<QString>> ApprovalsListenerModel::showAskPassword(QString title, QList<SheetRow> rows)
{
    m_needsPassword = true;
    auto opening = open(QStringLiteral("password"), std::move(title), std::move(rows));
    co_return co_await std::move(opening);
}

QCoro::Task<std::optional<std::pair<walletcore::PublicKey, QString>>>
ApprovalsListenerModel::showSendMessage(SendMessageSheetInput input)
{
    // Has to be set before open(), because its signals may let the view react while the sheet is
    // being published.
    m_needsPassword = true;
    const QString amount = m_wiring->amountText ? m_wiring->amountText(input.amount)
                                                : QString::fromStdString(input.amount.toString());
    // The keys are not known yet, so the first rows have no public key; applySenderKeys() has them
    // rebuilt when the lookup answers.
    QList<SheetRow> rows = sendSheetRows(input, std::nullopt, amount);
    rows.append(payloadRows(input));
    const bool swapBack =
        input.knownPayload && input.knownPayload->index() == walletcore::KnownPayloadMember::tokenSwapBack;
    // A QCoro task runs at once up to its first wait, so after this line the sheet is published
    // and m_serial is its number.
    auto opening = open(QStringLiteral("send"), QStringLiteral("Send message"), rows);
    // Stored before the lookup starts: its callback may run inside the call below, and
    // applySenderKeys() dereferences m_sendInput.
    m_sendInput = input;
    m_sendAmount = amount;
    if (m_wiring->custodians) {
        // The lookup may answer at once; each answer reaches only the sheet
        // that asked.
        const quint64 serial = m_serial;
        // Both the expiry and the value are tested, because a waiting coroutine with its own
        // reference can keep the flag alive after the model is gone. The test of m_sendInput
        // covers the time after close(), when m_serial has not moved on yet.
        std::weak_ptr<bool> alive = m_alive;
        m_keysLookup = m_wiring->custodians(input.sender, [this, alive, serial](std::optional<SenderKeys> keys) {
            if (alive.expired() || !*alive.lock() || serial != m_serial || !m_sendInput)
                return;
            applySenderKeys(std::move(keys));
        });
    }
    // Not awaited: it runs beside the open sheet and adds its rows when the text is ready.
    if (swapBack && m_wiring->tokensText)
        addSwapBackRows(m_serial, input);
    const std::optional<QString> password = co_await std::move(opening);
    std::optional<std::pair<walletcore::PublicKey, QString>> answer;
    // The password is tested first, so a dismissal reads no member; the destructor's empty answer
    // depends on that. A password without a key also gives no answer.
    if (password && m_answeredCustodian)
        answer.emplace(*m_answeredCustodian, *password);
    co_return answer;
}

void ApprovalsListenerModel::applySenderKeys(std::optional<SenderKeys> keys)
{
    // If only the local custodians changed, the rows are refreshed and the running fee calculation
    // is kept.
    const std::optional<walletcore::PublicKey> before = m_custodian;
    if (keys) {
        m_custodian = keys->selected;
        m_localCustodians = std::move(keys->local);
    } else {
        m_custodian.reset();
        m_localCustodians.reset();
    }
    showSendRows();
    if (m_custodian == before)
        return;
    // The fees belong to the key that signs: another key, another
    // calculation.
    m_feeCalculation.reset();
    // Empty figures count as pending, so the old key's fees vanish at once. The signals at the end
    // are needed even without a calculation, since feesShown and submitEnabled follow m_custodian.
    m_fees = {};
    if (m_custodian && m_wiring->fees) {
        std::weak_ptr<bool> alive = m_alive;
        const quint64 serial = m_serial;
        m_feeCalculation = m_wiring->fees(*m_sendInput, [this, alive, serial](SendFees fees) {
            if (alive.expired() || !*alive.lock() || serial != m_serial)
                return;
            m_fees = std::move(fees);
            emit feesChanged();
        });
    }
    emit sheetChanged();
    emit feesChanged();
}

void ApprovalsListenerModel::showSendRows()
{
    if (!m_sendInput)
        return;
    // Rebuilt whole from the stored request, so keys and token text may arrive in either order. An
    // unchanged list sends no signal.
    QList<SheetRow> rows = sendSheetRows(*m_sendInput, m_localCustodians, m_sendAmount);
    rows.append(payloadRows(*m_sendInput, m_swapBackTokens));
    QVariantList shown = rowsForQml(rows);
    if (shown == m_rows)
        return;
    m_rows = std::move(shown);
    emit sheetChanged();
}

QCoro::Task<void> ApprovalsListenerModel::addSwapBackRows(quint64 serial, SendMessageSheetInput input)
{
    std::shared_ptr<bool> alive = m_alive;
    // Refers into the coroutine's own copy of the input, so it outlives the wait even if the sheet
    // closes. The caller has checked that the payload is a swap back.
    const auto &swap = input.knownPayload->get<walletcore::KnownPayloadMember::tokenSwapBack>();
    QString tokens;
    try {
        auto working = m_wiring->tokensText(swap.tokens, swap.callbackAddress);
        tokens = co_await std::move(working);
    } catch (const std::exception &error) {
        qCWarning(lcSheets).noquote() << "the swap back's token amount failed:" << QString::fromUtf8(error.what());
        co_return;
    }
    // close() leaves m_serial as it is, so the sheet name is tested too: between two sheets the
    // number still matches but the name is empty.
    if (!*alive || serial != m_serial || m_sheet != QLatin1String("send"))
        co_return;
    m_swapBackTokens = tokens;
    showSendRows();
}

QCoro::Task<void> ApprovalsListenerModel::showAddNetwork()
{
    // Any answer, a dismissal included, just ends the task; the caller gets no result.
    auto opening = open(QStringLiteral("addNetwork"), QString(), {});
    co_await std::move(opening);
}

QCoro::Task<void> ApprovalsListenerModel::showChangeNetwork()
{
    auto opening = open(QStringLiteral("changeNetwork"), QString(), {});
    co_await std::move(opening);
}

} // namespace quelt::browser
